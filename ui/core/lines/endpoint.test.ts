import { fixtureJson } from "../testdata/load";
import type { JsonObject } from "../json";
import { resolveLineEndpoint } from "./endpoint";
import { isIpv6Literal } from "./ipv6";
import { collectOutbounds, outboundTag } from "./outbounds";

describe("resolveLineEndpoint", () => {
  const config = fixtureJson<JsonObject>("detours.json");
  const outbound = (tag: string) => collectOutbounds(config).find((o) => outboundTag(o) === tag)!;

  it.each([
    [
      "follows the detour chain to the first hop; shadowsocks defaults to 8388",
      "entry",
      { host: "ss.example.net", port: 8388 },
    ],
    ["a blank detour is no detour", "blank-detour", { host: "bd.example.net", port: 2053 }],
    ["a port of 0 takes the type's default", "v6", { host: "2001:db8::1", port: 443 }],
    [
      "a port that is not a number takes the default (type compared lower-cased)",
      "odd-port",
      { host: "m.example.net", port: 443 },
    ],
    ["an unknown type defaults to 443", "unknown-type", { host: "n.example.net", port: 443 }],
    ["a detour cycle gives none", "loop-a", null],
    ["a detour to itself gives none", "self", null],
    ["a detour to a missing tag gives none", "dangling", null],
    ["a group at the end of the chain gives none", "via-group", null],
    ["a blank server gives none", "no-server", null],
  ])("%s", (_label, tag, expected) => {
    expect(resolveLineEndpoint(outbound(tag), config)).toEqual(expected);
  });
});

describe("isIpv6Literal", () => {
  it.each([
    ["[fe80::1%en0]", true],
    ["fe80::1%25en0", true],
    ["2001:db8::1", true],
    [" [::1] ", true],
    ["::ffff:192.0.2.1", true],
    ["example.com", false],
    ["192.0.2.1", false],
    ["[192.0.2.1]", false],
    ["2001:db8::zz", false],
    ["", false],
    ["[[::1]]", false],
  ])("%j → %s", (host, expected) => {
    expect(isIpv6Literal(host)).toBe(expected);
  });
});
