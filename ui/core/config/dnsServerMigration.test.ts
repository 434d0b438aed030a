import type { JsonObject } from "../json";
import { migrateDnsServers } from "./dnsServerMigration";

function migrateOne(server: JsonObject, extra: JsonObject = {}): JsonObject[] {
  const dns: JsonObject = { servers: [server], ...extra };
  migrateDnsServers(dns);
  return dns.servers as JsonObject[];
}

describe("old DNS server addresses", () => {
  it.each([
    ["tls with host and port", "tls://8.8.4.4:853", { type: "tls", server: "8.8.4.4", server_port: 853 }],
    ["tls without port", "tls://dns.google", { type: "tls", server: "dns.google" }],
    [
      "quic cut at the first slash",
      "quic://dns.adguard.com:784/x",
      { type: "quic", server: "dns.adguard.com", server_port: 784 },
    ],
    ["tcp with a port that is not a number", "tcp://1.1.1.1:dns", { type: "tcp", server: "1.1.1.1" }],
    ["udp with an out-of-range port", "udp://1.1.1.1:70000", { type: "udp", server: "1.1.1.1" }],
    [
      "bracketed IPv6 with port",
      "tls://[2001:4860:4860::8888]:853",
      { type: "tls", server: "2001:4860:4860::8888", server_port: 853 },
    ],
    ["bare IPv6 without port", "udp://2001:4860:4860::8888", { type: "udp", server: "2001:4860:4860::8888" }],
    ["https with default path", "https://1.1.1.1/dns-query", { type: "https", server: "1.1.1.1" }],
    [
      "https with port and other path",
      "https://doh.example.net:8443/resolve",
      { type: "https", server: "doh.example.net", server_port: 8443, path: "/resolve" },
    ],
    [
      "https without a path",
      "https://dns.alidns.com",
      { type: "https", server: "dns.alidns.com", path: "/" },
    ],
    [
      "https with IPv6 host",
      "https://[2606:4700::1111]/dns-query",
      { type: "https", server: "2606:4700::1111" },
    ],
    ["https that does not parse", "https://bad host/", { type: "https", server: "https://bad host/" }],
    ["h3", "h3://dns.google/dns-query", { type: "h3", server: "dns.google" }],
    [
      "h3 without a path",
      "h3://dns.google:8853",
      { type: "h3", server: "dns.google", server_port: 8853, path: "/" },
    ],
    ["scheme in capitals", "TLS://8.8.8.8", { type: "tls", server: "8.8.8.8" }],
    ["dhcp with an interface", "dhcp://en0", { type: "dhcp", interface: "en0" }],
    ["dhcp auto", "dhcp://auto", { type: "dhcp" }],
    ["local", "local", { type: "local" }],
    ["localhost", "localhost", { type: "local" }],
    ["plain address", "223.5.5.5", { type: "udp", server: "223.5.5.5" }],
    [
      "plain address with port",
      " 114.114.114.114:53 ",
      { type: "udp", server: "114.114.114.114", server_port: 53 },
    ],
  ])("%s", (_label, address, expected) => {
    expect(migrateOne({ tag: "t", address })).toEqual([{ ...expected, tag: "t" }]);
  });

  it("takes over detour, tag and the resolver, in this order, and drops the rest", () => {
    const [server] = migrateOne({
      address_resolver: "local",
      address_strategy: "ipv4_only",
      strategy: "prefer_ipv4",
      client_subnet: "1.0.0.0/24",
      tag: "google",
      address: "tls://dns.google",
      detour: "proxy",
      address_fallback_delay: "300ms",
    });
    expect(server).toEqual({
      type: "tls",
      server: "dns.google",
      detour: "proxy",
      tag: "google",
      domain_resolver: { server: "local", strategy: "ipv4_only" },
    });
    expect(Object.keys(server!)).toEqual(["type", "server", "detour", "tag", "domain_resolver"]);
  });

  it("keeps an explicit domain_resolver over address_resolver", () => {
    const [server] = migrateOne({
      tag: "a",
      address: "tls://dns.google",
      domain_resolver: "x",
      address_resolver: "y",
    });
    expect(server?.domain_resolver).toBe("x");
  });

  it("turns an rcode server that a rule names into a server at 127.0.0.1 and removes one that none names", () => {
    const dns: JsonObject = {
      servers: [
        { tag: "block", address: "rcode://success" },
        { tag: "refused", address: "rcode://refused" },
        { tag: "empty", address: "" },
        { tag: "local", address: "223.5.5.5" },
      ],
      rules: [{ domain_suffix: ["ads.example"], server: "block" }],
    };
    migrateDnsServers(dns);
    expect(dns.servers).toEqual([
      { type: "udp", server: "127.0.0.1", tag: "block" },
      { type: "udp", server: "223.5.5.5", tag: "local" },
    ]);
  });

  it("moves the old fakeip ranges into the fakeip server and drops dns.fakeip", () => {
    const dns: JsonObject = {
      fakeip: { enabled: true, inet4_range: "198.18.0.0/15", inet6_range: "fc00::/18" },
      servers: [{ tag: "fake", address: "fakeip" }],
    };
    migrateDnsServers(dns);
    expect(dns).toEqual({
      servers: [{ type: "fakeip", inet4_range: "198.18.0.0/15", inet6_range: "fc00::/18", tag: "fake" }],
    });
  });

  it("leaves typed servers alone except the refused domain_strategy, treats empty and legacy types as old", () => {
    const dns: JsonObject = {
      servers: [
        { type: "https", tag: "a", server: "1.1.1.1", domain_strategy: "ipv4_only", headers: { x: "1" } },
        { type: "", tag: "b", address: "8.8.8.8" },
        { type: "legacy", tag: "c", address: "local" },
        { type: null, tag: "d", address: "1.0.0.1" },
        { type: 5, tag: "e", address: "1.0.0.1" },
        "not a server",
        null,
      ],
    };
    migrateDnsServers(dns);
    expect(dns.servers).toEqual([
      { type: "https", tag: "a", server: "1.1.1.1", headers: { x: "1" } },
      { type: "udp", server: "8.8.8.8", tag: "b" },
      { type: "local", tag: "c" },
      { type: "udp", server: "1.0.0.1", tag: "d" },
    ]);
  });

  it("does nothing to a servers member that is not a list", () => {
    const dns: JsonObject = { servers: { tag: "x" } };
    migrateDnsServers(dns);
    expect(dns).toEqual({ servers: { tag: "x" } });
  });
});
