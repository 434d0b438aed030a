import { orderSummaryRows, orderSummaryTitle } from "./orderSummary";

const detail = {
  period: "quarter_price",
  planName: "标准版",
  listPriceCents: 6800,
  surplusAmountCents: 0,
  balanceAmountCents: 500,
  discountAmountCents: 0,
};

describe("order summary", () => {
  it.each([
    ["quarter_price", "标准版", "标准版"],
    ["reset_price", "标准版", "标准版-重置流量"],
    ["reset_price", "  ", "订单"],
    ["month_price", "", "订单"],
  ])("period %s, plan %j: title %s", (period, planName, title) => {
    expect(orderSummaryTitle({ period, planName })).toBe(title);
  });

  it("always shows the credit and balance rows of a plan order, the discount only when positive", () => {
    expect(orderSummaryRows(detail)).toEqual([
      { label: "订阅总价", cents: 6800 },
      { label: "旧订阅折抵金额", cents: 0 },
      { label: "余额支付", cents: 500 },
    ]);
    expect(orderSummaryRows({ ...detail, discountAmountCents: 300 }).at(-1)).toEqual({
      label: "优惠折扣",
      cents: 300,
    });
  });

  it("shows the credit of a reset order only when positive", () => {
    const reset = { ...detail, period: "reset_price", listPriceCents: 1500, balanceAmountCents: 0 };
    expect(orderSummaryRows(reset)).toEqual([
      { label: "重置流量", cents: 1500 },
      { label: "余额支付", cents: 0 },
    ]);
    expect(orderSummaryRows({ ...reset, surplusAmountCents: 200 })[1]).toEqual({
      label: "旧订阅折抵金额",
      cents: 200,
    });
  });
});
