import { fixtureJson } from "../testdata/load";
import type { JsonObject } from "../json";
import { buildProxySelector, resolveSelectorDefault } from "./selector";

describe("buildProxySelector", () => {
  it("replaces the subscription's groups by one selector listing every proxy", () => {
    const config = fixtureJson<JsonObject>("urltest-auto.json");
    expect(buildProxySelector(config, "HK-2")).toBe("proxy-selector");
    const outbounds = config.outbounds as JsonObject[];
    expect(outbounds.map((o) => o.tag)).toEqual([
      "HK-1",
      "HK-2",
      "JP-1",
      "direct",
      "block",
      "proxy-selector",
    ]);
    expect(outbounds.at(-1)).toEqual({
      type: "selector",
      tag: "proxy-selector",
      outbounds: ["HK-1", "HK-2", "JP-1"],
      default: "HK-2",
      interrupt_exist_connections: true,
    });
  });

  it("sends remote rule-set downloads through the selector when their detour is gone", () => {
    const config = fixtureJson<JsonObject>("urltest-auto.json");
    buildProxySelector(config, "HK-1");
    const ruleSets = (config.route as JsonObject).rule_set as JsonObject[];
    expect(ruleSets.map((r) => r.download_detour)).toEqual(["proxy-selector", "direct", undefined]);
  });

  it.each([
    ["an exact tag", "JP-1", "JP-1"],
    ["a tag differing in case", "jp-1", "JP-1"],
    ["a tag contained after normalisation", "🇯🇵 JP-1", "JP-1"],
    ["no match: the first member", "SG-9", "HK-1"],
    ["the name of a group: the first member", "auto", "HK-1"],
  ])("defaults to %s", (_label, tag, expected) => {
    const config = fixtureJson<JsonObject>("urltest-auto.json");
    buildProxySelector(config, tag);
    expect((config.outbounds as JsonObject[]).at(-1)!.default).toBe(expected);
  });

  it.each([
    ["a blank tag", { outbounds: [{ type: "vless", tag: "a" }] }, " "],
    ["no outbounds list", { outbounds: { type: "vless", tag: "a" } }, "a"],
    [
      "no proxy at all",
      {
        outbounds: [
          { type: "urltest", tag: "auto", outbounds: [] },
          { type: "direct", tag: "direct" },
          { type: "vless", tag: "  " },
        ],
      },
      "a",
    ],
  ])("builds nothing and changes nothing for %s", (_label, config, tag) => {
    const before = structuredClone(config);
    expect(buildProxySelector(config as JsonObject, tag)).toBeNull();
    expect(config).toEqual(before);
  });
});

describe("resolveSelectorDefault", () => {
  it("prefers a plain outbound, then a name listed in a selector or urltest group, else the tag trimmed", () => {
    const outbounds: JsonObject[] = [
      { type: "selector", tag: "节点", outbounds: ["香港 A", "日本 B"] },
      { type: "fallback", tag: "香港 fallback" },
      { type: "vless", tag: "日本 B" },
    ];
    expect(resolveSelectorDefault(outbounds, "日本b")).toBe("日本 B");
    expect(resolveSelectorDefault(outbounds, "香港A")).toBe("香港 A");
    expect(resolveSelectorDefault(outbounds, "香港")).toBe("香港 fallback"); // fallback groups are not skipped
    expect(resolveSelectorDefault(outbounds, "  新加坡 ")).toBe("新加坡");
  });
});
