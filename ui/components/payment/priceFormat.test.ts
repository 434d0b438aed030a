import { monthlyAverage, summaryAmount, yuanOneDecimal, yuanTwoDecimals } from "./priceFormat";

describe("price formats", () => {
  it.each([
    [12000, 3, "40.0"],
    [1500, 1, "15.0"],
    [15000, 12, "12.5"],
    [110000, 24, "45.8"],
    // Halves round up, worked out from the cents: 5985 / 3 = 19.95, 23940 / 12 = 19.95.
    [5985, 3, "20.0"],
    [23940, 12, "20.0"],
    [6015, 3, "20.1"],
    [5955, 3, "19.9"],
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
    // Halves of a tenth round up whatever their binary form: 19.95 is stored as 19.9499…
    [1995, "20.0", "19.95", "¥19.95"],
    [2005, "20.1", "20.05", "¥20.05"],
    [1985, "19.9", "19.85", "¥19.85"],
    [4, "0.0", "0.04", "¥0.04"],
    [5, "0.1", "0.05", "¥0.05"],
    [123456789, "1234567.9", "1234567.89", "¥1234567.89"],
  ])("%i cents", (cents, one, two, summary) => {
    expect(yuanOneDecimal(cents)).toBe(one);
    expect(yuanTwoDecimals(cents)).toBe(two);
    expect(summaryAmount(cents)).toBe(summary);
  });
});
