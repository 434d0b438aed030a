import { periodLabel, planListPeriods, planPeriods, resolvePeriod } from "./periods";

const plan = (prices: Record<string, number>) => ({ prices });
const keys = (rows: { key: string }[]) => rows.map((r) => r.key);

describe("periods of plans", () => {
  it("lists a plan's priced periods in table order, longest first", () => {
    const p = plan({
      month_price: 1500,
      year_price: 15000,
      quarter_price: 0,
      reset_price: 800,
      foo_price: 9,
    });
    expect(keys(planPeriods(p))).toEqual(["year_price", "month_price"]);
  });

  it("lists every period any plan of a list offers, never the reset", () => {
    const plans = [
      plan({ month_price: 1000, reset_price: 500 }),
      plan({ three_year_price: 9000, month_price: -1 }),
    ];
    expect(keys(planListPeriods(plans))).toEqual(["three_year_price", "month_price"]);
    expect(planListPeriods([])).toEqual([]);
  });

  it.each([
    ["month_price", "1个月"],
    ["quarter_price", "3个月"],
    ["half_year_price", "6个月"],
    ["year_price", "1年"],
    ["two_year_price", "2年"],
    ["three_year_price", "3年"],
    ["reset_price", "重置流量"],
    ["weekly", "weekly"],
  ])("labels %s as %s", (key, label) => {
    expect(periodLabel(key)).toBe(label);
  });
});

describe("period resolution", () => {
  const offers = plan({ quarter_price: 12000, year_price: 40000, reset_price: 800 });
  it.each([
    ["offered period", offers, "quarter_price", "quarter_price"],
    ["period not offered: the first one", offers, "month_price", "year_price"],
    ["no period wanted: the first one", offers, null, "year_price"],
    ["reset with a reset price", offers, "reset_price", "reset_price"],
    ["reset without a reset price", plan({ month_price: 100 }), "reset_price", null],
    ["reset priced 0", plan({ month_price: 100, reset_price: 0 }), "reset_price", null],
    ["a plan without periods", plan({ reset_price: 800 }), "month_price", null],
  ])("%s", (_name, p, wanted, expected) => {
    expect(resolvePeriod(p, wanted)).toBe(expected);
  });
});
