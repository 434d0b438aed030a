import type { BoardLine } from "./boardLine";
import { splitLeadingEmoji } from "./leadingSymbol";
import { lineMetaText } from "./lineMeta";
import { lineFlag, lineRegionCode, regionFlag } from "./regions";

describe("splitLeadingEmoji", () => {
  it.each([
    ["🇭🇰 香港 01", "🇭🇰", "香港 01"],
    ["  🇯🇵日本", "🇯🇵", "日本"],
    ["🇭香港", null, "🇭香港"], // a lone regional indicator is no symbol
    ["🚀 Fast", "🚀", "Fast"],
    ["❤️ Love", "❤️", "Love"], // with U+FE0F
    ["👍🏽 ok", "👍🏽", "ok"], // skin tone
    ["👨‍💻 dev", "👨‍💻", "dev"], // ZWJ sequence
    ["1️⃣ one", "1️⃣", "one"], // keycap ends the symbol
    ["1号线", "1", "号线"],
    ["#标签", "#", "标签"],
    ["Ⓜ️ metro", "Ⓜ️", "metro"],
    ["🔥", "🔥", "🔥"], // nothing after the symbol: the whole name
    ["香港 01", null, "香港 01"],
    ["", null, ""],
    ["🚀\u200Dx", "🚀", "\u200Dx"], // ZWJ not followed by a symbol start ends the symbol
  ])("%j → %j + %j", (name, symbol, displayName) => {
    expect(splitLeadingEmoji(name)).toEqual({ symbol, displayName });
  });
});

describe("lineFlag and lineRegionCode", () => {
  it.each([
    // name, tags, flag, code
    ["🇭🇰 香港 01", ["香港"], "🇭🇰", "HK"],
    ["🇭🇰 香港 01", [], "🇭🇰", ""], // the code comes from tags or a name starting with a region
    ["🚀 极速", ["日本"], "🚀", "JP"],
    ["专线 A", ["IEPL", " 美國 "], regionFlag("US"), "US"],
    ["澳大利亚 悉尼", [], regionFlag("AU"), "AU"],
    ["澳门 01", [], regionFlag("MO"), "MO"],
    ["  台灣 02", [], regionFlag("TW"), "TW"],
    ["Tokyo 01", [" 游戏 ", "x"], null, "游戏"],
    ["Tokyo 01", ["  "], null, ""],
    ["Tokyo 01", [], null, ""],
  ])("%j %j → %j, %j", (name, tags, flag, code) => {
    expect(lineFlag(name, tags)).toBe(flag);
    expect(lineRegionCode(name, tags)).toBe(code);
  });

  it("spells flags with regional indicators", () => {
    expect(regionFlag("GB")).toBe("🇬🇧");
  });
});

describe("lineMetaText", () => {
  const base: BoardLine = { id: 1, name: "x", type: "", tags: [], isOnline: true, rate: 1 };
  it.each([
    [{ type: "vless", tags: ["香港", "IEPL"], rate: 2 }, "vless · 香港，IEPL · 2X"],
    [{ type: "vless", rate: 1.5 }, "vless · 1.5X"],
    [{ tags: ["日本"], rate: 1.25 }, "日本 · 1.3X"],
    [{}, "1X"],
    [{ rate: 0 }, "1X"],
    [{ rate: -3 }, "1X"],
    [{ rate: Number.NaN }, "1X"],
  ])("%j → %j", (fields, expected) => {
    expect(lineMetaText({ ...base, ...fields })).toBe(expected);
  });
});
