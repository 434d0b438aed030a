// Properties of the line model over any input: the stored form reads back as written, reading
// never fails on bad text, name matching is symmetric, and resolving a line fails only with the
// line-not-found error or the JSON parser's.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { JsonObject } from "../json";
import { parseSelectedLine, serializeLine, type BoardLine } from "./boardLine";
import { resolveLineEndpoint } from "./endpoint";
import { engineNameMatch, looseNameMatch, normalizeLineName } from "./names";
import { collectOutbounds } from "./outbounds";
import { LineNotFoundError, resolveLine, resolveOutboundTag } from "./resolveLine";
import { splitShareUris } from "./shareUris";

/** Names as operators write them: flags, emoji, CJK, spaces, mixed case. */
const name = fc.oneof(
  fc.string(),
  fc
    .array(
      fc.constantFrom(
        "🇭🇰",
        "🇯🇵",
        "🔥",
        "香港",
        "日本",
        " ",
        "\u3000",
        "HK",
        "hk",
        "01",
        "IEPL",
        "-",
        "\uFE0F",
        "⭐",
      ),
      {
        maxLength: 6,
      },
    )
    .map((parts) => parts.join("")),
);

const boardLine: fc.Arbitrary<BoardLine> = fc.record({
  id: fc.integer(),
  name: name.map((n) => n.trim()).filter((n) => n !== ""),
  type: fc.constantFrom("", "vless", "shadowsocks", "trojan", "hysteria2"),
  tags: fc.array(
    fc
      .string()
      .map((t) => t.trim())
      .filter((t) => t !== ""),
    { maxLength: 3 },
  ),
  isOnline: fc.boolean(),
  rate: fc.double({ min: 0.01, max: 100, noNaN: true }),
});

const outbound: fc.Arbitrary<JsonObject> = fc.record(
  {
    type: fc.constantFrom("vless", "shadowsocks", "trojan", "selector", "urltest", "direct", "block", 7),
    tag: fc.oneof(name, fc.constant(5)),
    server: fc.oneof(fc.domain(), fc.constant(" "), fc.constant(3)),
    server_port: fc.oneof(fc.integer({ min: -1, max: 70000 }), fc.constant("443")),
    detour: name,
  },
  { requiredKeys: ["type"] },
);

/** A configuration with outbounds, groups nesting outbounds, and junk elements. */
const config: fc.Arbitrary<JsonObject> = fc
  .letrec<{ ob: JsonObject; list: (JsonObject | string | null)[] }>((tie) => ({
    ob: fc.oneof(
      { depthSize: "small", withCrossShrink: true },
      outbound,
      fc.tuple(outbound, tie("list")).map(([o, members]) => ({ ...o, outbounds: members })),
    ),
    list: fc.array(fc.oneof(tie("ob"), name, fc.constant(null)), { maxLength: 5 }),
  }))
  .list.map((outbounds) => ({ outbounds }));

describe("stored line form", () => {
  it("reads back exactly what was written", () => {
    fc.assert(
      fc.property(boardLine, (line) => {
        expect(parseSelectedLine(serializeLine(line))).toEqual(line);
      }),
    );
  });

  it("never fails on any text, and what it reads is a usable line", () => {
    const text = fc.oneof(
      fc.string(),
      fc.json(),
      fc.jsonValue().map((v) => JSON.stringify(v)),
    );
    fc.assert(
      fc.property(text, (stored) => {
        const line = parseSelectedLine(stored);
        if (line === null) return;
        expect(line.name).toBe(line.name.trim());
        expect(line.name).not.toBe("");
        expect(Number.isFinite(line.rate) && line.rate > 0).toBe(true);
        for (const tag of line.tags) expect(tag !== "" && tag === tag.trim()).toBe(true);
      }),
      { numRuns: 500 },
    );
  });
});

describe("name matching", () => {
  it("is symmetric, and an engine-name match is always a loose match", () => {
    fc.assert(
      fc.property(name, name, (a, b) => {
        expect(looseNameMatch(a, b)).toBe(looseNameMatch(b, a));
        expect(engineNameMatch(a, b)).toBe(engineNameMatch(b, a));
        if (engineNameMatch(a, b)) expect(looseNameMatch(a, b)).toBe(true);
      }),
      { numRuns: 500 },
    );
  });

  it("normalising twice changes nothing, and a name matches itself unless nothing is left of it", () => {
    fc.assert(
      fc.property(name, (a) => {
        expect(normalizeLineName(normalizeLineName(a))).toBe(normalizeLineName(a));
        expect(engineNameMatch(a, a)).toBe(normalizeLineName(a) !== "");
        expect(looseNameMatch(a, a)).toBe(a.trim() !== "");
      }),
      { numRuns: 500 },
    );
  });
});

describe("resolving a line", () => {
  it("in a configuration finds an outbound of the walk or a share URI, or fails with not-found", () => {
    fc.assert(
      fc.property(boardLine, config, (line, cfg) => {
        const body = JSON.stringify(cfg);
        let found;
        try {
          found = resolveLine(line, body);
        } catch (error) {
          expect(error).toBeInstanceOf(LineNotFoundError);
          expect(resolveOutboundTag(line, body)).toEqual(expect.any(String));
          return;
        }
        if ("singBoxOutbound" in found) {
          expect(collectOutbounds(JSON.parse(body))).toContainEqual(found.singBoxOutbound);
          expect(resolveOutboundTag(line, body)).toBe(found.match.tag);
        }
      }),
      { numRuns: 300 },
    );
  });

  it("in any text fails only with not-found or the parser's error", () => {
    fc.assert(
      fc.property(boardLine, fc.oneof(fc.string(), fc.json()), (line, body) => {
        try {
          resolveLine(line, body);
        } catch (error) {
          expect(error instanceof LineNotFoundError || error instanceof SyntaxError).toBe(true);
        }
        try {
          expect(typeof resolveOutboundTag(line, body)).toBe("string");
        } catch (error) {
          expect(error).toBeInstanceOf(SyntaxError);
        }
      }),
      { numRuns: 500 },
    );
  });

  it("gives a first hop with a host and a port above 0, or none", () => {
    fc.assert(
      fc.property(config, (cfg) => {
        for (const o of collectOutbounds(cfg)) {
          const hop = resolveLineEndpoint(o, cfg);
          if (hop === null) continue;
          expect(hop.host).toBe(hop.host.trim());
          expect(hop.host).not.toBe("");
          expect(Number.isInteger(hop.port) && hop.port > 0).toBe(true);
        }
      }),
      { numRuns: 300 },
    );
  });

  it("splits share URIs that each start with a scheme", () => {
    const scheme = fc.constantFrom(
      "vless",
      "VMess",
      "ss",
      "trojan",
      "hysteria2",
      "tuic",
      "anytls",
      "shadowsocks",
    );
    const text = fc
      .array(
        fc.oneof(
          fc.string(),
          scheme.map((s) => `${s}://`),
        ),
        { maxLength: 8 },
      )
      .map((parts) => parts.join(""));
    fc.assert(
      fc.property(text, (t) => {
        for (const uri of splitShareUris(t)) {
          expect(uri).toMatch(/^(anytls|hysteria2|hysteria|tuic|vmess|vless|trojan|shadowsocks|ss):\/\//i);
        }
      }),
      { numRuns: 500 },
    );
  });
});
