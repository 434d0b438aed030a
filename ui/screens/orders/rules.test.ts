import type { OrderSummary } from "../../account";
import {
  cnyAmount,
  detailSubtitle,
  filterOrders,
  newestFirst,
  orderCardLabel,
  orderState,
  orderStateLabel,
  orderTime,
  orderTitle,
  periodText,
  planTraffic,
  shownStatus,
  type OrderFilter,
} from "./rules";

function order(tradeNo: string, status: number, createdAtMillis = 0): OrderSummary {
  return {
    tradeNo,
    planId: 1,
    period: "month_price",
    status,
    createdAtMillis,
    planName: "标准版",
    totalAmountCents: 2500,
  };
}

describe("order states", () => {
  it.each([
    [0, "pending", "待支付"],
    [1, "completed", "已完成"],
    [3, "completed", "已完成"],
    [2, "cancelled", "已取消"],
    [4, "cancelled", "已取消"],
    [-1, "cancelled", "已取消"],
  ])("status %i is %s (%s)", (status, state, label) => {
    expect(orderState(status)).toBe(state);
    expect(orderStateLabel(status)).toBe(label);
  });
});

describe("filter chips", () => {
  const orders = [order("p", 0), order("c1", 1), order("c3", 3), order("x2", 2), order("x4", 4)];
  it.each<[OrderFilter, string[]]>([
    ["all", ["p", "c1", "c3", "x2", "x4"]],
    ["pending", ["p"]],
    ["completed", ["c1", "c3"]],
    ["cancelled", ["x2", "x4"]],
    ["refunded", []],
  ])("%s", (filter, trades) => {
    expect(filterOrders(orders, filter).map((o) => o.tradeNo)).toEqual(trades);
  });
});

it("sorts newest first and keeps equal times in order", () => {
  const sorted = newestFirst([order("a", 0, 10), order("b", 0, 30), order("c", 0, 10), order("d", 0, 20)]);
  expect(sorted.map((o) => o.tradeNo)).toEqual(["b", "d", "a", "c"]);
});

describe("period text", () => {
  it.each([
    ["", "—"],
    ["reset_price", "重置流量"],
    ["half_year_price", "6个月"],
    ["three_year_price", "3年"],
    ["onetime_price", "onetime_price"],
  ])("%j → %s", (period, text) => {
    expect(periodText(period)).toBe(text);
  });
});

describe("formats", () => {
  it.each([
    [2500, "CN¥ 25.00"],
    [0, "CN¥ 0.00"],
    [123456, "CN¥ 1234.56"],
  ])("amount %i", (cents, text) => {
    expect(cnyAmount(cents)).toBe(text);
  });

  it.each([
    [new Date(2025, 0, 5, 7, 3).getTime(), "2025-01-05 07:03"],
    [new Date(2024, 11, 31, 23, 59, 59).getTime(), "2024-12-31 23:59"],
    [0, "—"],
  ])("time %i", (millis, text) => {
    expect(orderTime(millis)).toBe(text);
  });

  it.each([
    [100, "100 GB / 月"],
    [500, "500 GB / 月"],
    [50, "50.0 GB / 月"],
    [0.5, "0.5 GB / 月"],
    [0, "—"],
    [-3, "—"],
  ])("plan traffic %f", (gb, text) => {
    expect(planTraffic(gb)).toBe(text);
  });
});

describe("titles and labels", () => {
  it.each([
    [{ planName: " 标准版 ", period: "reset_price" }, "标准版 (重置流量)"],
    [{ planName: "标准版", period: "" }, "标准版"],
    [{ planName: "", period: "year_price" }, "— (1年)"],
    [{ planName: "", period: "" }, "—"],
  ])("title of %j", (o, title) => {
    expect(orderTitle(o)).toBe(title);
  });

  it("labels a card with title, amount, time, state and the action", () => {
    const o = {
      ...order("T", 3, new Date(2025, 2, 1, 12, 0).getTime()),
      period: "quarter_price",
      totalAmountCents: 6800,
    };
    expect(orderCardLabel(o)).toBe("标准版 (3个月)，CN¥ 68.00，下单时间 2025-03-01 12:00，已完成，查看详细");
  });

  it.each([
    ["month_price", 100, "1个月 · 100 GB / 月"],
    ["month_price", 0, "1个月"],
    ["", 50, "50.0 GB / 月"],
    ["", 0, ""],
  ])("subtitle of %s and %i GB", (period, gb, text) => {
    expect(detailSubtitle(period, gb)).toBe(text);
  });

  it.each([
    [0, 1, 1],
    [2, 0, 2],
    [0, 0, 0],
    [3, 0, 3],
  ])("detail status %i with list status %i shows %i", (detail, list, shown) => {
    expect(shownStatus(detail, list)).toBe(shown);
  });
});
