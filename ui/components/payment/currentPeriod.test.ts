import type { OrderSummary } from "../../account";
import { currentPeriod } from "./currentPeriod";

function order(planId: number, period: string, status: number, createdAtMillis: number): OrderSummary {
  return {
    tradeNo: `T${createdAtMillis}`,
    planId,
    period,
    status,
    createdAtMillis,
    planName: "",
    totalAmountCents: 0,
  };
}

describe("current period of the subscription", () => {
  it.each([
    [
      "the newest paid order of the subscribed plan",
      [order(2, "quarter_price", 3, 10), order(2, "month_price", 1, 30), order(1, "year_price", 3, 50)],
      "month_price",
    ],
    [
      "pending, cancelled, reset and empty periods do not count",
      [
        order(2, "month_price", 3, 10),
        order(2, "year_price", 0, 60),
        order(2, "half_year_price", 2, 50),
        order(2, "reset_price", 3, 40),
        order(2, "  ", 3, 30),
      ],
      "month_price",
    ],
    [
      "no order of the plan: the newest of all",
      [order(1, "year_price", 3, 50), order(3, "month_price", 3, 20)],
      "year_price",
    ],
    ["trimmed", [order(2, " quarter_price ", 3, 1)], "quarter_price"],
    ["none", [order(2, "month_price", 0, 1)], null],
  ])("%s", (_name, orders, expected) => {
    expect(currentPeriod(orders, 2)).toBe(expected);
  });
});
