import { describe, expect, it } from "vitest";
import { asTime, cents, flag, flagOf, priceMap, resetPriceCents, stringList, stripHtml } from "./lenient";

describe("money in cents", () => {
  it.each([
    [5, 500],
    [5.5, 550],
    [0.29, 29],
    [99, 9900],
    [100, 100],
    [1200, 1200],
    ["12.00", 1200],
    ["15", 1500],
    [" 15 ", 1500],
    ["1200", 1200],
    ["0.5", 50],
    ["", 0],
    ["abc", 0],
    ["-3", 0],
    ["-3.5", 0],
    [0, 0],
    [-5, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [null, 0],
    [undefined, 0],
    [true, 0],
    [{}, 0],
  ])("%j gives %d", (value, expected) => {
    expect(cents(value)).toBe(expected);
  });
});

describe("reset price of a plan", () => {
  it.each([
    ["the number 5 in prices", { prices: { reset_traffic: 5 } }, 500],
    ["5.5 in prices", { prices: { reset_traffic: 5.5 } }, 550],
    ["1200 in prices", { prices: { reset_price: 1200 } }, 1200],
    ["the text 12.00 in prices", { prices: { reset: "12.00" } }, 1200],
    ["the text 15 in prices", { prices: { reset_traffic: "15" } }, 1500],
    ["a positive top-level reset_price as it is", { reset_price: 800, prices: { reset_traffic: 5 } }, 800],
    [
      "key order reset_traffic, reset_price, reset",
      { prices: { reset: 3, reset_price: 0, reset_traffic: 7 } },
      700,
    ],
    ["a zero key skipped for the next", { prices: { reset_traffic: 0, reset_price: "9" } }, 900],
    ["top-level zero falls to prices", { reset_price: 0, prices: { reset: 2 } }, 200],
    ["prices that is not an object", { prices: [5] }, 0],
    ["nothing", {}, 0],
  ])("%s", (_name, plan, expected) => {
    expect(resetPriceCents(plan)).toBe(expected);
  });
});

describe("price map of a plan", () => {
  it("takes a text prices object before the top-level fields", () => {
    expect(priceMap({ prices: '{"month_price": 1000}', month_price: 900, year_price: 9000 })).toEqual({
      month_price: 1000,
      year_price: 9000,
    });
  });

  it("ignores unparseable or blank prices text and non-positive values", () => {
    expect(
      priceMap({
        prices: "{not json",
        month_price: "1500",
        quarter_price: 0,
        half_year_price: null,
        name: "x",
      }),
    ).toEqual({ month_price: 1500 });
    expect(priceMap({ prices: "   ", year_price: -1 })).toEqual({});
  });

  it("takes object entries as cents with no conversion, arrays not at all", () => {
    expect(priceMap({ prices: { month_price: 5, custom: "25" } })).toEqual({ month_price: 5, custom: 25 });
    expect(priceMap({ prices: [1, 2] })).toEqual({});
  });
});

describe("times", () => {
  it.each([
    [1_700_000_000, 1_700_000_000_000],
    ["1700000000", 1_700_000_000_000],
    [1_700_000_000_123, 1_700_000_000_123],
    [1e12, 1e15],
    [null, 0],
    [undefined, 0],
    ["soon", 0],
    [-5, 0],
    [0, 0],
  ])("%j gives %d ms", (value, expected) => {
    expect(asTime(value)).toBe(expected);
  });
});

describe("flags", () => {
  it.each([
    [true, true],
    [1, true],
    ["1", true],
    [false, false],
    [0, false],
    [2, false],
    ["true", false],
    [null, false],
  ])("a single-key flag %j is %s", (value, expected) => {
    expect(flag(value)).toBe(expected);
  });

  it.each([
    [{ is_me: true, is_from_user: false }, true],
    [{ is_me: 0, is_from_user: true }, false],
    [{ is_me: " TRUE " }, true],
    [{ is_me: "0", is_from_user: 1 }, false],
    [{ is_me: "yes", is_from_user: "1" }, true],
    [{ is_me: null, is_from_user: 2 }, true],
    [{ is_me: "maybe" }, false],
    [{}, false],
  ])("the first deciding key of %j gives %s", (object, expected) => {
    expect(flagOf(object, "is_me", "is_from_user")).toBe(expected);
  });
});

describe("texts", () => {
  it.each([
    ["a<br>b<BR/>c<br />d< br >e", "a\nb\nc\nd\ne"],
    ["<p>每月 100 GB&nbsp;不限速</p>", "每月 100 GB 不限速"],
    ['  <a href="x">link</a>  ', "link"],
    [null, ""],
    [42, "42"],
  ])("HTML-stripped %j is %j", (value, expected) => {
    expect(stripHtml(value)).toBe(expected);
  });

  it("reads string lists from arrays only, trimmed, without empties", () => {
    expect(stringList([" 香港 ", "", 3, null, "  "])).toEqual(["香港", "3"]);
    expect(stringList("香港")).toEqual([]);
  });
});
