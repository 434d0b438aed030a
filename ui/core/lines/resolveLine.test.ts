import { fixtureText } from "../testdata/load";
import type { BoardLine } from "./boardLine";
import { collectOutbounds, outboundTag } from "./outbounds";
import { LineNotFoundError, resolveLine, resolveOutboundTag } from "./resolveLine";

function line(name: string, type = ""): BoardLine {
  return { id: 1, name, type, tags: [], isOnline: true, rate: 1 };
}

describe("collectOutbounds", () => {
  it("walks depth-first, a group's nested objects right after the group, skipping non-objects", () => {
    const config = JSON.parse(fixtureText("nested-groups.json")) as unknown;
    expect(collectOutbounds(config).map(outboundTag)).toEqual([
      "节点选择",
      "香港 01 IEPL",
      "香港组",
      "香港 01 BGP",
      "香港 01",
      "日本 01",
    ]);
  });

  it.each([null, [], "x", { outbounds: {} }, { outbounds: "x" }, {}])("finds nothing in %j", (config) => {
    expect(collectOutbounds(config)).toEqual([]);
  });

  it("survives nesting far deeper than the call stack", () => {
    let nested: unknown = { type: "vless", tag: "leaf" };
    for (let i = 0; i < 50_000; i++) {
      nested = { type: "selector", outbounds: [nested] };
    }
    const found = collectOutbounds({ outbounds: [nested] });
    expect(found).toHaveLength(50_001);
    expect(outboundTag(found.at(-1)!)).toBe("leaf");
  });
});

describe("resolveLine", () => {
  it("matches a tag without the line's emoji and space", () => {
    const body = JSON.stringify({ outbounds: [{ type: "vless", tag: "香港01" }] });
    const found = resolveLine(line("🚀 香港 01"), body);
    expect(found.match).toEqual({ method: "outbound_tag", tag: "香港01" });
    expect(found).toHaveProperty("singBoxOutbound", { type: "vless", tag: "香港01" });
  });

  it("takes the first match in walk order (nested objects before later siblings)", () => {
    const found = resolveLine(line("香港 01"), fixtureText("nested-groups.json"));
    expect(found.match).toEqual({ method: "outbound_tag", tag: "香港 01 IEPL" });
  });

  it("falls back to a share URI inside a JSON string of a configuration", () => {
    const body = JSON.stringify({
      outbounds: [{ type: "vless", tag: "日本 01" }],
      remarks: "backup: vless://uuid@hk.example.net:443#%E9%A6%99%E6%B8%AF%2002",
    });
    const found = resolveLine(line("香港 02"), body);
    expect(found.match.method).toBe("uri_fragment");
    expect(found).toHaveProperty("singBoxShareUri");
    expect((found as { singBoxShareUri: string }).singBoxShareUri.startsWith("vless://uuid@hk")).toBe(true);
  });

  it("finds a line among share URIs by its decoded fragment", () => {
    const body = "# list\nss://abc@jp:8388#%E6%97%A5%E6%9C%AC%2001\nvless://x@us:443#US%2001\n";
    const found = resolveLine(line("🇺🇸 US 01"), body);
    expect(found).toEqual({
      boardLine: line("🇺🇸 US 01"),
      match: { method: "uri_fragment", uriFragment: "US 01" },
      singBoxShareUri: "vless://x@us:443#US%2001",
    });
  });

  it("compares a badly encoded fragment undecoded", () => {
    const found = resolveLine(line("100%香港"), "trojan://pw@h:443#100%香港");
    expect(found.match).toEqual({ method: "uri_fragment", uriFragment: "100%香港" });
  });

  it("fails with the not-found message naming the line", () => {
    expect(() => resolveLine(line("新加坡 09"), "vless://a#香港")).toThrow(
      new LineNotFoundError("新加坡 09"),
    );
    expect(new LineNotFoundError("新加坡 09").message).toBe(
      "订阅正文中未找到与「新加坡 09」匹配的 outbound.tag 或分享 URI 的 # 片段",
    );
  });

  it("passes on the parser's error for a configuration that is not JSON", () => {
    expect(() => resolveLine(line("香港"), '{"outbounds": [')).toThrow(SyntaxError);
  });
});

describe("resolveOutboundTag", () => {
  const byType = fixtureText("by-type.json");

  it.each([
    ["a matching tag", line("node-a"), byType, "Node-A"],
    ["a fragment match in share-URI form: the line's name", line("US"), "vless://a#US", "US"],
    ["share-URI form without a match: the line's name", line("SG", "vless"), "vless://a#US", "SG"],
    ["the single outbound of the line's type", line("Somewhere", "VLESS"), byType, "Node-A"],
    ["the single outbound of the type without a tag: the line's name", line("HY", "hysteria2"), byType, "HY"],
    ["a name match wins over the type", line("香 港", "trojan"), byType, "Node-C 香港"],
    ["among several of the type, else the first", line("Tokyo", "trojan"), byType, "Node-B"],
    ["no outbound of the type: the line's name", line("Tokyo", "tuic"), byType, "Tokyo"],
    ["no type: the line's name", line("Tokyo"), byType, "Tokyo"],
  ])("%s", (_label, l, body, expected) => {
    expect(resolveOutboundTag(l, body)).toBe(expected);
  });

  it("fails only for a configuration that is not JSON", () => {
    expect(() => resolveOutboundTag(line("x", "vless"), "{ nope")).toThrow(SyntaxError);
  });
});
