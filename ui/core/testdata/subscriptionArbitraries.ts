// Generators of subscriptions for property tests: pure noise, and subscriptions shaped like the
// engine's format whose every part may be missing, of the wrong kind or hostile.
import fc from "fast-check";
import type { Json, JsonObject } from "../json";

/** The tags the generated outbounds, groups, rules and lines draw from, so that they meet. */
export const TAG_POOL = [
  "HK-1",
  "HK-2",
  "🇯🇵 日本 01",
  "WG-1",
  "direct",
  "proxy",
  "auto",
  "proxy-selector",
  "dns-out",
];

const tag = fc.constantFrom(...TAG_POOL);
const junk: fc.Arbitrary<Json> = fc.jsonValue({ maxDepth: 2 }) as fc.Arbitrary<Json>;

/** A value that is usually of the expected kind and sometimes anything. */
function mostly<T extends Json>(arb: fc.Arbitrary<T>): fc.Arbitrary<Json> {
  return fc.oneof({ weight: 5, arbitrary: arb }, { weight: 1, arbitrary: junk });
}

function objectOf(members: Record<string, fc.Arbitrary<Json>>): fc.Arbitrary<JsonObject> {
  return fc.record(members, { requiredKeys: [] }) as fc.Arbitrary<JsonObject>;
}

const listen = fc.constantFrom("0.0.0.0", "::", "127.0.0.1", "192.168.1.10", "");
const port = fc.oneof(fc.integer({ min: 0, max: 70_000 }), fc.constantFrom(15490, 9090, 33210));

const inbound = objectOf({
  type: mostly(fc.constantFrom("mixed", "socks", "http", "tun", "shadowsocks", "redirect", "direct")),
  tag: mostly(fc.constantFrom("in", "mixed-in", "socks-in", "lan")),
  listen: mostly(listen),
  listen_port: mostly(port),
  sniff: mostly(fc.boolean()),
  inet4_address: mostly(fc.constant("172.19.0.1/30")),
  proxy_protocol: mostly(fc.boolean()),
});

const tls = objectOf({
  enabled: mostly(fc.boolean()),
  server_name: mostly(fc.domain()),
  alpn: mostly(fc.oneof(fc.array(fc.constantFrom("h3", "h2", "http/1.1", " ", "H3-29")), fc.constant("h3"))),
});

const proxy = objectOf({
  type: mostly(
    fc.constantFrom("vless", "shadowsocks", "trojan", "hysteria2", "wireguard", "block", "dns", "direct"),
  ),
  tag: mostly(tag),
  server: mostly(fc.constantFrom("hk1.example.net", "203.0.113.7", " ")),
  server_port: mostly(port),
  detour: mostly(tag),
  domain_strategy: mostly(fc.constantFrom("prefer_ipv4", "ipv4_only", "", "weird")),
  tls: mostly(tls),
});

const group = objectOf({
  type: mostly(fc.constantFrom("selector", "urltest", "fallback", "loadbalance", "relay")),
  tag: mostly(tag),
  outbounds: mostly(fc.array(fc.oneof(tag, proxy), { maxLength: 4 }) as fc.Arbitrary<Json[]>),
  default: mostly(tag),
});

const dnsServer = fc.oneof(
  objectOf({
    tag: mostly(fc.constantFrom("local", "remote", "cf", "ali", "block")),
    address: mostly(
      fc.constantFrom(
        "223.5.5.5",
        "tls://1.1.1.1:853",
        "https://dns.example/dns-query",
        "h3://dns.example:8443/q",
        "quic://[::1]:99999",
        "udp://8.8.8.8:53/x",
        "rcode://success",
        "dhcp://auto",
        "local",
        "fakeip",
        "",
      ),
    ),
    detour: mostly(tag),
    strategy: mostly(fc.constantFrom("ipv4_only", "prefer_ipv6")),
    address_resolver: mostly(fc.constantFrom("local", "ali")),
  }),
  objectOf({
    type: mostly(fc.constantFrom("udp", "tls", "https", "local")),
    tag: mostly(fc.constantFrom("local", "remote", "cf")),
    server: mostly(fc.constantFrom("1.1.1.1", "dns.example")),
    detour: mostly(tag),
  }),
);

const matcherRule = objectOf({
  outbound: mostly(fc.oneof(tag, fc.array(fc.constantFrom("any", "*", "HK-1", " ")))),
  server: mostly(fc.constantFrom("local", "remote", "cf", "ali")),
  geosite: mostly(fc.oneof(fc.constant("cn"), fc.array(fc.constantFrom("cn", "google")))),
  geoip: mostly(fc.constant("cn")),
  // Rules name only rule sets that exist (the client's own): a rule naming a set that the
  // subscription never defines is refused by the engine whatever the client builds.
  rule_set: fc.oneof(fc.constantFrom("geosite-cn", "geoip-cn"), fc.array(fc.constant("geoip-cn"))),
  domain_suffix: mostly(fc.array(fc.constant(".cn"))),
  clash_mode: mostly(fc.constantFrom("Global", "Rule", "Direct")),
  action: mostly(fc.constantFrom("sniff", "hijack-dns", "reject", "route")),
  ip_is_private: mostly(fc.boolean()),
});

/** A rule: a plain matcher, or a logical rule over matchers. */
const rule = fc.oneof(
  { weight: 4, arbitrary: matcherRule },
  {
    weight: 1,
    arbitrary: objectOf({
      type: fc.constant("logical"),
      mode: mostly(fc.constantFrom("and", "or")),
      rules: mostly(fc.array(matcherRule, { minLength: 1, maxLength: 3 }) as fc.Arbitrary<Json[]>),
      outbound: mostly(tag),
      server: mostly(fc.constantFrom("local", "remote")),
    }),
  },
);

const ruleSet = objectOf({
  type: mostly(fc.constantFrom("local", "remote")),
  tag: mostly(fc.constantFrom("geosite-cn", "geoip-cn", "ads", "ads")),
  format: mostly(fc.constant("binary")),
  path: mostly(fc.constantFrom("geosite-cn.srs", "/etc/passwd")),
  url: mostly(fc.constant("https://rules.example/ads.srs")),
  download_detour: mostly(tag),
});

/** A subscription in the engine's format, each part possibly missing, wrong or hostile. */
export const subscriptionLike: fc.Arbitrary<JsonObject> = objectOf({
  log: mostly(objectOf({ level: mostly(fc.constant("info")), output: mostly(fc.constant("/tmp/x.log")) })),
  dns: mostly(
    objectOf({
      servers: mostly(fc.array(dnsServer, { maxLength: 4 }) as fc.Arbitrary<Json[]>),
      rules: mostly(fc.array(rule, { maxLength: 4 }) as fc.Arbitrary<Json[]>),
      final: mostly(fc.constantFrom("local", "remote", "cf")),
      fakeip: mostly(objectOf({ enabled: fc.boolean() })),
    }),
  ),
  inbounds: mostly(fc.array(inbound, { maxLength: 5 }) as fc.Arbitrary<Json[]>),
  outbounds: mostly(fc.array<Json>(fc.oneof(proxy, proxy, group, junk), { maxLength: 7 })),
  endpoints: mostly(
    fc.array(objectOf({ type: fc.constantFrom("wireguard", "tailscale"), tag, listen_port: port }), {
      maxLength: 2,
    }) as fc.Arbitrary<Json[]>,
  ),
  services: mostly(
    fc.array(objectOf({ type: fc.constantFrom("resolved", "derp"), listen, listen_port: port }), {
      maxLength: 2,
    }) as fc.Arbitrary<Json[]>,
  ),
  route: mostly(
    objectOf({
      rules: mostly(fc.array(rule, { maxLength: 4 }) as fc.Arbitrary<Json[]>),
      rule_set: mostly(fc.array(ruleSet, { maxLength: 3 }) as fc.Arbitrary<Json[]>),
      final: mostly(tag),
      default_domain_resolver: mostly(fc.oneof(fc.constant("local"), objectOf({ server: tag }))),
    }),
  ),
  experimental: mostly(
    objectOf({
      clash_api: mostly(
        objectOf({
          external_controller: mostly(fc.constantFrom("0.0.0.0:9090", "127.0.0.1:19090", "[::]:9090")),
          external_ui: mostly(fc.constant("ui")),
          external_ui_download_url: mostly(fc.constant("https://ui.example/ui.zip")),
          secret: mostly(fc.constantFrom("", "x")),
          default_mode: mostly(fc.constantFrom("Rule", "Global", "Direct")),
          access_control_allow_origin: mostly(fc.constant(["*"])),
          cache_file: mostly(fc.constant("cache.db")),
        }),
      ),
      cache_file: mostly(objectOf({ enabled: fc.boolean(), path: fc.constant("../x.db") })),
      v2ray_api: mostly(objectOf({ listen: fc.constant("0.0.0.0:8080") })),
      debug: mostly(objectOf({ listen: fc.constant("0.0.0.0:6060") })),
    }),
  ),
});

/** Any JSON object at all. */
export const anyObject: fc.Arbitrary<JsonObject> = fc.dictionary(fc.string(), junk);

/** A stored line form naming a tag of the pool (or something else, or nothing usable). */
export const storedLine: fc.Arbitrary<string> = fc.oneof(
  fc
    .tuple(fc.oneof(tag, fc.string()), fc.constantFrom("", "vless", "shadowsocks", "wireguard", "trojan"))
    .map(([name, type]) => JSON.stringify({ id: 1, name, type, tags: [], is_online: 1, rate: 1 })),
  fc.constantFrom("", "not json", '{"name":"  "}'),
);
