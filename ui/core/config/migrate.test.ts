import type { JsonObject } from "../json";
import { migrateSubscriptionConfig } from "./migrate";

function migrate(config: JsonObject): JsonObject {
  return JSON.parse(migrateSubscriptionConfig(JSON.stringify(config))) as JsonObject;
}

describe("DNS rules that match by outbound", () => {
  it("become the default resolver and per-outbound resolvers", () => {
    const out = migrate({
      dns: {
        servers: [
          { tag: "local", address: "223.5.5.5" },
          { tag: "ali", address: "223.6.6.6" },
        ],
        rules: [
          { outbound: ["any"], server: "local" },
          { outbound: "*", server: "ali" }, // a later default rule does not win
          { outbound: [" hk ", ""], server: "ali", rewrite_ttl: 60 },
          { outbound: "hk", server: "local", strategy: "ipv4_only" }, // a later rule overrides per tag
          { outbound: "jp", server: "  " }, // removed, contributes nothing
          { geosite: "cn", server: "local" },
        ],
      },
      outbounds: [
        { type: "vless", tag: "hk" },
        { type: "vless", tag: "jp" },
        { type: "vless", tag: "sg", domain_resolver: "ali" },
      ],
    });
    expect(out.route).toEqual({ default_domain_resolver: "local" });
    expect((out.dns as JsonObject).rules).toEqual([{ geosite: "cn", server: "local" }]);
    expect(out.outbounds).toEqual([
      { type: "vless", tag: "hk", domain_resolver: { server: "local", strategy: "ipv4_only" } },
      { type: "vless", tag: "jp" },
      { type: "vless", tag: "sg", domain_resolver: "ali" },
    ]);
  });

  it("deletes the rule list when nothing else remains and keeps a resolver the route already has", () => {
    const out = migrate({
      dns: { servers: [], rules: [{ outbound: [], server: "local" }] },
      route: { default_domain_resolver: "mine" },
    });
    expect(out.dns).toEqual({ servers: [], strategy: "ipv4_only" });
    expect((out.route as JsonObject).default_domain_resolver).toBe("mine");
  });
});

describe("outbound domain_strategy", () => {
  it.each([
    ["a strategy", "ipv4_only", { server: "first", strategy: "ipv4_only" }],
    ["an empty strategy", "", "first"],
    ["a null strategy", null, "first"],
    ["a strategy of the wrong kind", 4, "first"],
  ])("%s becomes a resolver on the first tagged DNS server", (_label, strategy, resolver) => {
    const out = migrate({
      dns: { servers: [{ address: "1.1.1.1" }, { tag: "first", address: "223.5.5.5" }] },
      outbounds: [{ type: "direct", tag: "direct", domain_strategy: strategy }],
    });
    expect(out.outbounds).toEqual([{ type: "direct", tag: "direct", domain_resolver: resolver }]);
  });

  it("keeps resolving on the server the old rules named for every outbound", () => {
    // The first server goes through the proxy: resolving the proxies' own names there would loop.
    const out = migrate({
      dns: {
        servers: [
          { tag: "proxied", address: "tls://8.8.8.8" },
          { tag: "direct-dns", address: "223.5.5.5" },
        ],
        rules: [{ outbound: "any", server: "direct-dns" }],
      },
      outbounds: [{ type: "vless", tag: "a", server: "a.example.net", domain_strategy: "prefer_ipv4" }],
    });
    expect(out.outbounds).toEqual([
      {
        type: "vless",
        tag: "a",
        server: "a.example.net",
        domain_resolver: { server: "direct-dns", strategy: "prefer_ipv4" },
      },
    ]);
  });

  it("is dropped without replacing a resolver the outbound names", () => {
    const out = migrate({
      outbounds: [{ type: "vless", tag: "a", domain_strategy: "prefer_ipv6", domain_resolver: "x" }],
    });
    expect(out.outbounds).toEqual([{ type: "vless", tag: "a", domain_resolver: "x" }]);
  });

  it('falls back to the server "local" without tagged DNS servers', () => {
    const out = migrate({ outbounds: [{ type: "vless", tag: "a", domain_strategy: "prefer_ipv4" }] });
    expect(out.outbounds).toEqual([
      { type: "vless", tag: "a", domain_resolver: { server: "local", strategy: "prefer_ipv4" } },
    ]);
  });
});

describe("route.default_domain_resolver", () => {
  it.each([
    ["absent", undefined, { server: "local", strategy: "prefer_ipv4" }],
    ["an object without strategy", { server: "x" }, { server: "x", strategy: "prefer_ipv4" }],
    [
      "an object with strategy",
      { server: "x", strategy: "ipv6_only" },
      { server: "x", strategy: "ipv6_only" },
    ],
    ["a text", "x", "x"],
    ["a value of the wrong kind", 7, { server: "local", strategy: "prefer_ipv4" }],
  ])("%s", (_label, value, expected) => {
    const route: JsonObject = value === undefined ? {} : { default_domain_resolver: value };
    expect((migrate({ route }).route as JsonObject).default_domain_resolver).toEqual(expected);
  });
});

describe("migration of the rest", () => {
  it("drops blocking, DNS, WireGuard and non-object outbounds; keeps direct", () => {
    const out = migrate({
      outbounds: [
        { type: "direct", tag: "direct", override_address: "1.1.1.1", override_port: 53, detour: "x" },
        { type: "block", tag: "block" },
        { type: "dns", tag: "dns-out" },
        { type: "wireguard", tag: "wg" },
        { type: "Block", tag: "odd" },
        "x",
        null,
      ],
    });
    expect(out.outbounds).toEqual([
      { type: "direct", tag: "direct" },
      { type: "Block", tag: "odd" },
    ]);
  });

  it("removes sniffing members from inbounds", () => {
    const out = migrate({
      inbounds: [
        {
          type: "mixed",
          sniff: true,
          sniff_override_destination: true,
          sniff_timeout: "1s",
          domain_strategy: "ipv4_only",
          destination_override: ["http"],
          users: [],
        },
      ],
    });
    expect(out.inbounds).toEqual([{ type: "mixed", users: [] }]);
  });

  it("writes the client's log settings and keeps the subscription's other log members", () => {
    const out = migrate({ log: { disabled: false, level: "warn", output: "/var/log/x" } });
    expect(out.log).toEqual({ disabled: false, level: "debug", output: "box.log", timestamp: true });
  });

  it("sets the DNS strategy only when the subscription has a dns object", () => {
    expect((migrate({ dns: {} }).dns as JsonObject).strategy).toBe("ipv4_only");
    expect(migrate({}).dns).toBeUndefined();
  });

  it("removes the old Clash API cache members and the old ECH members", () => {
    const out = migrate({
      experimental: {
        clash_api: {
          external_controller: "127.0.0.1:9090",
          store_selected: true,
          store_mode: true,
          store_fakeip: false,
          cache_file: "c.db",
          cache_id: "x",
        },
      },
      outbounds: [
        {
          type: "vless",
          tag: "a",
          tls: {
            ech: { enabled: true, pq_signature_schemes_enabled: true, dynamic_record_sizing_disabled: true },
          },
        },
      ],
    });
    expect(out.experimental).toEqual({ clash_api: { external_controller: "127.0.0.1:9090" } });
    expect(out.outbounds).toEqual([{ type: "vless", tag: "a", tls: { ech: { enabled: true } } }]);
  });
});

describe("HTTP/3 in TLS", () => {
  it.each([
    ["vless drops h3 from a list", { type: "vless", tls: { alpn: ["h3", "h2", " ", "H3-29", 5] } }, ["h2"]],
    ["a list left empty is deleted", { type: "trojan", tls: { alpn: ["h3"] } }, undefined],
    ["a single h3 text is deleted", { type: "trojan", tls: { alpn: "H3" } }, undefined],
    ["a single other text stays", { type: "trojan", tls: { alpn: "h2" } }, "h2"],
    ["hysteria2 keeps h3", { type: "hysteria2", tls: { alpn: ["h3"] } }, ["h3"]],
    ["tuic keeps h3", { type: "tuic", tls: { alpn: "h3" } }, "h3"],
    [
      "vless over QUIC keeps h3",
      { type: "vless", transport: { type: "quic" }, tls: { alpn: ["h3"] } },
      ["h3"],
    ],
    [
      "vmess over ws drops h3",
      { type: "vmess", transport: { type: "ws" }, tls: { alpn: ["h3", "http/1.1"] } },
      ["http/1.1"],
    ],
  ])("%s", (_label, outbound, alpn) => {
    const out = migrate({ outbounds: [{ tag: "o", ...outbound }] });
    const tls = ((out.outbounds as JsonObject[])[0]!.tls as JsonObject) ?? {};
    expect(tls.alpn).toEqual(alpn);
  });
});

describe("input errors", () => {
  it("passes on the parser's error", () => {
    expect(() => migrateSubscriptionConfig("{")).toThrow(SyntaxError);
    expect(() => migrateSubscriptionConfig("[]")).toThrow(SyntaxError);
  });

  it("keeps member order and indents by two spaces", () => {
    const text = migrateSubscriptionConfig(
      '{"outbounds":[{"type":"vless","tag":"a","server":"x"}],"zeta":1,"alpha":2}',
    );
    expect(text.startsWith('{\n  "outbounds": [\n    {\n      "type": "vless",')).toBe(true);
    expect(Object.keys(JSON.parse(text) as object)).toEqual(["outbounds", "zeta", "alpha", "route", "log"]);
  });
});
