import { fixtureText } from "../testdata/load";
import type { JsonObject } from "../json";
import { chinaDirectRules, isChinaDirectRule } from "./chinaDirectRules";
import type { DirectList } from "./directList";
import { applyRoutingMode } from "./routingMode";

const noDirect: DirectList = { domains: [], ips: [] };

function stage2(
  config: JsonObject | string,
  options: { global?: boolean; tag?: string; direct?: DirectList } = {},
) {
  const text = typeof config === "string" ? config : JSON.stringify(config);
  const out = applyRoutingMode(
    text,
    options.global ?? false,
    options.tag ?? "HK",
    options.direct ?? noDirect,
    "resolver.test",
  );
  return JSON.parse(out) as {
    outbounds: JsonObject[];
    route: JsonObject & { rules: JsonObject[]; rule_set: JsonObject[] };
    dns: JsonObject & { servers: JsonObject[]; rules: JsonObject[] };
    experimental: { clash_api: JsonObject };
  };
}

const FIXED_HEAD = [{ action: "sniff", sniffer: ["tls", "http", "quic"], timeout: "1s" }];
const FIXED_MIDDLE = [
  { network: "udp", port: 443, action: "reject" },
  { ip_version: 6, action: "reject" },
  { port: 53, action: "hijack-dns" },
  { ip_is_private: true, outbound: "direct" },
  { clash_mode: "Global", outbound: "proxy-selector" },
];

describe("route rules", () => {
  it("keep only the China-direct rules, naming China through the local rule sets", () => {
    const out = stage2(fixtureText("china-rules.json"));
    expect(out.route.rules).toEqual([
      ...FIXED_HEAD,
      ...FIXED_MIDDLE,
      { rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" },
      { rule_set: ["geoip-cn"], rule_set_ip_cidr_match_source: true, outbound: "direct", clash_mode: "Rule" },
      { rule_set: ["geoip-cn"], outbound: "direct", clash_mode: "Rule" },
    ]);
    expect(out.route.final).toBe("proxy-selector");
  });

  it("add the two default China rules when the subscription has none, and the direct list first", () => {
    const out = stage2(
      { outbounds: [{ type: "vless", tag: "HK" }] },
      {
        direct: {
          domains: [" API.example.com ", "api.example.com", "", "m1.example.org"],
          ips: ["203.0.113.7", "203.0.113.7", "999.1.1.1", "2001:db8::1", " 198.51.100.2 ", "1.2.3"],
        },
      },
    );
    expect(out.route.rules).toEqual([
      ...FIXED_HEAD,
      { domain: ["api.example.com", "m1.example.org"], outbound: "direct" },
      { ip_cidr: ["203.0.113.7/32", "198.51.100.2/32"], outbound: "direct" },
      ...FIXED_MIDDLE,
      { rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" },
      {
        // A logical rule takes no matchers of its own: the mode is one more condition inside.
        type: "logical",
        mode: "and",
        rules: [
          { rule_set: "geoip-cn" },
          { rule_set: "geosite-geolocation-!cn", invert: true },
          { clash_mode: "Rule" },
        ],
        outbound: "direct",
      },
    ]);
    expect(out.dns.rules.slice(0, 2)).toEqual([
      { domain: ["api.example.com"], server: "local" },
      { domain: ["m1.example.org"], server: "local" },
    ]);
  });

  it.each([
    [{ geosite: "cn", outbound: "direct" }, true],
    [{ geoip: ["us", "cn"], outbound: "direct" }, true],
    [{ rule_set: "geosite-cn", outbound: "direct" }, true],
    [{ geosite: "cn", outbound: "HK" }, false],
    [{ geosite: "cn", outbound: "direct", clash_mode: "Rule" }, false],
    [{ geosite: "cn", outbound: "direct", ip_is_private: true }, false],
    [{ geosite: "cn", action: "sniff", outbound: "direct" }, false],
    [{ geosite: "cn", action: "reject", network: "udp", port: 443, outbound: "direct" }, false],
    [{ domain_suffix: ".cn", outbound: "direct" }, false],
    [{ geosite: "geolocation-cn", outbound: "direct" }, false],
    ["cn", false],
  ])("%j counts as China-direct: %s", (rule, expected) => {
    expect(isChinaDirectRule(rule)).toBe(expected);
  });

  it("drops geo codes without a local rule set and rules that cannot be expressed", () => {
    expect(
      chinaDirectRules([
        { geosite: ["cn", "apple-cn"], geoip: "jp", domain: ["x.cn"], outbound: "direct" },
        { geosite: "cn", source_geoip: ["cn"], outbound: "direct" },
      ]),
    ).toEqual([{ rule_set: ["geosite-cn"], domain: ["x.cn"], outbound: "direct", clash_mode: "Rule" }]);
  });

  it("keep a subscription's rule_set list and add to it", () => {
    expect(
      chinaDirectRules([{ outbound: "direct", rule_set: ["my-cn", "geoip-cn"], geosite: "cn" }]),
    ).toEqual([{ outbound: "direct", rule_set: ["my-cn", "geoip-cn", "geosite-cn"], clash_mode: "Rule" }]);
  });
});

describe("rule sets and outbounds", () => {
  it("put the local rule sets in place of same-tag entries or after the others", () => {
    const out = stage2(fixtureText("urltest-auto.json"), { tag: "HK-1" });
    expect(out.route.rule_set.map((r) => [r.tag, r.type])).toEqual([
      ["geosite-ads", "remote"],
      ["geoip-us", "remote"],
      ["geoip-cn", "local"],
      ["geosite-cn", "local"],
      ["geosite-geolocation-!cn", "local"],
    ]);
    expect(out.route.rule_set[2]).toEqual({
      type: "local",
      tag: "geoip-cn",
      format: "binary",
      path: "geoip-cn.srs",
    });
  });

  it("add a plain direct outbound when the subscription has none, outside the selector", () => {
    const out = stage2({ outbounds: [{ type: "vless", tag: "HK" }] });
    expect(out.outbounds).toEqual([
      { type: "vless", tag: "HK" },
      {
        type: "selector",
        tag: "proxy-selector",
        outbounds: ["HK"],
        default: "HK",
        interrupt_exist_connections: true,
      },
      { type: "direct", tag: "direct" },
    ]);
  });

  it("build no selector and no final without a proxy, and still succeed", () => {
    const out = stage2({ outbounds: [{ type: "direct", tag: "direct" }], route: { final: "direct" } });
    expect(out.route.final).toBe("direct");
    expect(out.outbounds).toEqual([{ type: "direct", tag: "direct" }]);
    const gone = stage2({ outbounds: [{ type: "direct", tag: "direct" }], route: { final: "proxy" } });
    expect(gone.route).not.toHaveProperty("final");
  });
});

describe("DNS", () => {
  it("replaces the server tagged remote in place and sets detours", () => {
    const out = stage2({
      outbounds: [{ type: "vless", tag: "HK" }],
      dns: {
        servers: [
          { type: "tls", tag: "google", server: "8.8.4.4", detour: "proxy" },
          { type: "tls", tag: "remote", server: "1.1.1.1" },
          { type: "https", tag: "local", server: "dns.alidns.com", detour: "x" },
          { type: "https", tag: "ali", server: "223.5.5.5", detour: "x" },
          { type: "udp", tag: "plain", server: "8.8.8.8", detour: "proxy" },
          { type: "QUIC", tag: "q", server: "dns.adguard.com" },
          { type: "tls", tag: "remote", server: "9.9.9.9" },
        ],
        final: "remote",
      },
    });
    expect(out.dns.servers).toEqual([
      { type: "tls", tag: "google", server: "8.8.4.4", detour: "proxy-selector" },
      {
        type: "https",
        server: "8.8.8.8",
        server_port: 443,
        path: "/dns-query",
        tls: { enabled: true, server_name: "resolver.test" },
        tag: "remote",
        detour: "proxy-selector",
      },
      { type: "https", tag: "local", server: "dns.alidns.com" },
      { type: "https", tag: "ali", server: "223.5.5.5" },
      { type: "udp", tag: "plain", server: "8.8.8.8" },
      { type: "QUIC", tag: "q", server: "dns.adguard.com", detour: "proxy-selector" },
    ]);
    expect(out.dns.final).toBe("remote");
  });

  it("sends no DNS server through a selector that does not exist", () => {
    const out = stage2({
      dns: { servers: [{ type: "tls", tag: "google", server: "8.8.4.4", detour: "proxy" }] },
    });
    expect(out.dns.servers.map((s) => s.detour)).toEqual([undefined, undefined]);
  });

  it('with an empty direct list has exactly three DNS rules, naming "local" even when it is not defined', () => {
    const out = stage2({ outbounds: [{ type: "vless", tag: "HK" }], dns: { servers: [] } });
    expect(out.dns.rules).toEqual([
      { rule_set: ["geosite-cn"], server: "local" },
      { rule_set: ["geosite-geolocation-!cn"], server: "remote" },
      {
        type: "logical",
        mode: "and",
        rules: [
          { rule_set: "geosite-cn", invert: true },
          { rule_set: "geosite-geolocation-!cn", invert: true },
        ],
        server: "remote",
      },
    ]);
    expect(out.dns.servers.map((s) => s.tag)).toEqual(["remote"]);
    expect(out.route.rules.some((r) => "domain" in r || "ip_cidr" in r)).toBe(false);
  });
});

describe("mode", () => {
  it.each([
    [true, "Global"],
    [false, "Rule"],
  ])("clashGlobal %s gives default_mode %s, keeping the REST interface's other members", (global, mode) => {
    const out = stage2(
      { experimental: { clash_api: { external_ui: "ui", default_mode: "direct" } } },
      { global },
    );
    expect(out.experimental.clash_api).toEqual({ external_ui: "ui", default_mode: mode });
  });
});
