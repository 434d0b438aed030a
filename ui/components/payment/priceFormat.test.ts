import { monthlyAverage, summaryAmount, yuanOneDecimal, yuanTwoDecimals } from "./priceFormat";

describe("price formats", () => {
  it.each([
    [12000, 3, "40.0"],
    [1500, 1, "15.0"],
    [15000, 12, "12.5"],
    [110000, 24, "45.8"],
    [1000, 0, "0.0"],
    [1000, -1, "0.0"],
  ])("%i cents over %i months average %s a month", (cents, months, text) => {
    expect(monthlyAverage(cents, months)).toBe(text);
  });

  it.each([
    [12000, "120.0", "120.00", "¥120.00"],
    [1550, "15.5", "15.50", "¥15.50"],
    [0, "0.0", "0.00", "¥0.00"],
    [7, "0.1", "0.07", "¥0.07"],
  ])("%i cents", (cents, one, two, summary) => {
    expect(yuanOneDecimal(cents)).toBe(one);
    expect(yuanTwoDecimals(cents)).toBe(two);
    expect(summaryAmount(cents)).toBe(summary);
  });
});
