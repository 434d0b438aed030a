import { engineNameMatch, looseNameMatch, normalizeLineName, selectorNameMatch } from "./names";

describe("normalizeLineName", () => {
  it.each([
    ["🇭🇰 香港 01", "🇭🇰香港01"], // regional indicators stay
    ["🚀 Fast  Line", "fastline"],
    ["❤️ Love", "love"], // U+2764 and U+FE0F go
    ["\u3000日本\t02\n", "日本02"], // ideographic space and other whitespace
    ["🔥🔥", ""],
    ["US-West", "us-west"],
  ])("%j → %j", (input, expected) => {
    expect(normalizeLineName(input)).toBe(expected);
  });
});

describe("name matching", () => {
  // [a, b, loose, engine]
  it.each([
    ["🇭🇰 香港 01", "🇭🇰香港01", true, true], // emoji and space
    ["🚀 香港 01", "香港01", true, true], // pictograph dropped
    ["香港 01", "香港 01 IEPL", true, true], // containment
    ["HK-01", "hk-01", true, true],
    ["  HK ", "hk", true, true],
    ["香港 01", "日本 01", false, false],
    ["", "", false, false],
    ["   ", "x", false, false],
    ["🔥", "🔥", true, false], // emoji-only: only equality, never for the engine
    ["🔥", " 🔥 ", true, false],
    ["🔥", "🚀", false, false],
    ["🔥 ", "🔥🔥", false, false],
    ["🇯🇵", "🇯🇵 日本 01", true, true], // a flag-only name matches by containment
  ])("%j vs %j: loose %s, engine %s", (a, b, loose, engine) => {
    expect(looseNameMatch(a, b)).toBe(loose);
    expect(looseNameMatch(b, a)).toBe(loose);
    expect(engineNameMatch(a, b)).toBe(engine);
  });

  it("selector matching compares case without trimming first", () => {
    expect(selectorNameMatch("Node A", "node a")).toBe(true);
    expect(selectorNameMatch("🔥", "🔥")).toBe(true);
    expect(selectorNameMatch(" 🔥", "🔥")).toBe(false);
    expect(selectorNameMatch("香港 01", "日本 01")).toBe(false);
    expect(selectorNameMatch("🚀 香港 01", "香港01")).toBe(true);
  });
});
