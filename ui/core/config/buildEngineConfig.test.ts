import { fixtureText } from "../testdata/load";
import { engineProblems } from "../testdata/engineChecks";
import type { JsonObject } from "../json";
import type { BoardLine } from "../lines/boardLine";
import { serializeLine } from "../lines/boardLine";
import {
  buildEngineConfig,
  EngineConfigError,
  NO_LINE_SELECTED_MESSAGE,
  SHARE_URI_FORM_MESSAGE,
  type EngineConfigRequest,
} from "./buildEngineConfig";

const SECRET = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

function lineJson(name: string, type = ""): string {
  const line: BoardLine = { id: 3, name, type, tags: [], isOnline: true, rate: 1 };
  return serializeLine(line);
}

function request(body: string, overrides: Partial<EngineConfigRequest> = {}): EngineConfigRequest {
  return {
    subscriptionBody: body,
    selectedLineJson: lineJson("HK"),
    clashGlobal: false,
    tunMode: false,
    directList: { domains: [], ips: [] },
    clashApiSecret: SECRET,
    platform: "macos",
    settings: { publicResolverTlsName: "resolver.test" },
    ...overrides,
  };
}

interface Built {
  log: JsonObject;
  dns: JsonObject & { servers: JsonObject[]; rules: JsonObject[] };
  inbounds: JsonObject[];
  outbounds: JsonObject[];
  route: JsonObject & { rules: JsonObject[]; rule_set: JsonObject[] };
  experimental: JsonObject & { clash_api: JsonObject };
}

function build(body: string, overrides: Partial<EngineConfigRequest> = {}): Built {
  return JSON.parse(buildEngineConfig(request(body, overrides))) as Built;
}

function buildError(body: string, overrides: Partial<EngineConfigRequest> = {}): EngineConfigError {
  try {
    buildEngineConfig(request(body, overrides));
  } catch (error) {
    if (error instanceof EngineConfigError) {
      return error;
    }
    throw error;
  }
  throw new Error("the build succeeded");
}

describe("form check and failures", () => {
  it.each([null, "", "{not json", '{"name":"  "}'])("refuses a stored line form %j", (stored) => {
    expect(buildError('{"outbounds":[]}', { selectedLineJson: stored }).message).toBe(
      NO_LINE_SELECTED_MESSAGE,
    );
  });

  it("refuses a share-URI body that holds the line", () => {
    expect(buildError("  # nodes\nvless://u@h:443#HK%2001\n").message).toBe(SHARE_URI_FORM_MESSAGE);
  });

  it("reports the line as not found in a share-URI body without it", () => {
    expect(buildError("vless://u@h:443#JP").message).toBe(
      "订阅正文中未找到与「HK」匹配的 outbound.tag 或分享 URI 的 # 片段",
    );
  });

  it("passes on the JSON parser's message for a broken configuration", () => {
    let parserMessage = "";
    try {
      JSON.parse('{"outbounds": [}');
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(buildError('  {"outbounds": [}  ').message).toBe(parserMessage);
  });

  it("refuses to build without a usable secret", () => {
    expect(() => buildEngineConfig(request('{"outbounds":[]}', { clashApiSecret: "" }))).toThrow(/secret/);
  });
});

describe("edge cases of small subscriptions", () => {
  it("a urltest group and three proxies give the three proxies and one selector; direct stays, block goes", () => {
    const out = build(fixtureText("urltest-auto.json"), { selectedLineJson: lineJson("hk-2") });
    expect(out.outbounds.map((o) => [o.type, o.tag])).toEqual([
      ["vless", "HK-1"],
      ["vless", "HK-2"],
      ["vless", "JP-1"],
      ["direct", "direct"],
      ["selector", "proxy-selector"],
    ]);
    expect(out.outbounds[4]).toMatchObject({ outbounds: ["HK-1", "HK-2", "JP-1"], default: "HK-2" });
    expect(out.route.final).toBe("proxy-selector");
  });

  it("a line matching no tag and no type defaults the selector to its first member", () => {
    const out = build(fixtureText("urltest-auto.json"), {
      selectedLineJson: lineJson("新加坡 09", "trojan"),
    });
    expect(out.outbounds.at(-1)).toMatchObject({ tag: "proxy-selector", default: "HK-1" });
  });

  it("old tls, plain and rcode DNS servers become typed servers with the right detours", () => {
    const out = build(fixtureText("legacy-dns.json"));
    expect(out.dns.servers).toEqual([
      { type: "tls", server: "8.8.4.4", server_port: 853, detour: "proxy-selector", tag: "google" },
      { type: "udp", server: "223.5.5.5", tag: "local" },
      { type: "https", server: "223.6.6.6", tag: "ali-doh" },
      { type: "udp", server: "127.0.0.1", tag: "block" },
      {
        type: "https",
        server: "8.8.8.8",
        server_port: 443,
        path: "/dns-query",
        tls: { enabled: true, server_name: "resolver.test" },
        tag: "remote",
        detour: "proxy-selector",
      },
    ]);
    expect(out.dns).not.toHaveProperty("final"); // it named the removed server
    expect(out.route.default_domain_resolver).toBe("local");
  });

  it("a geosite cn rule to direct comes out as the local rule set in Rule mode; a domain-suffix rule is dropped", () => {
    const out = build(fixtureText("china-rules.json"));
    const china = out.route.rules.filter((r) => r.clash_mode === "Rule");
    expect(china[0]).toEqual({ rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" });
    expect(out.route.rules.some((r) => "domain_suffix" in r)).toBe(false);
  });

  it("an external_controller of the subscription is replaced by the client's address", () => {
    const body = JSON.stringify({
      outbounds: [{ type: "vless", tag: "HK" }],
      experimental: { clash_api: { external_controller: "127.0.0.1:19090" } },
    });
    expect(build(body).experimental.clash_api.external_controller).toBe("127.0.0.1:9090");
    expect(build(body, { tunMode: true }).experimental.clash_api.external_controller).toBe("127.0.0.1:9091");
  });

  it("an empty direct list gives no domain or ip_cidr rule and exactly three DNS rules", () => {
    const out = build(fixtureText("urltest-auto.json"));
    expect(out.route.rules.filter((r) => "domain" in r || "ip_cidr" in r)).toEqual([]);
    expect(out.dns.rules).toHaveLength(3);
  });

  it("h3 is removed from a vless outbound's ALPN and kept for hysteria2", () => {
    const body = JSON.stringify({
      outbounds: [
        { type: "vless", tag: "HK", tls: { enabled: true, alpn: ["h3", "h2"] } },
        { type: "hysteria2", tag: "US", tls: { enabled: true, alpn: ["h3"] } },
      ],
    });
    const out = build(body);
    expect(out.outbounds.map((o) => (o.tls as JsonObject | undefined)?.alpn)).toEqual([
      ["h2"],
      ["h3"],
      undefined,
      undefined,
    ]);
  });

  it('DNS rules name the server "local" even when the subscription defines none; the builder adds none', () => {
    const body = JSON.stringify({
      dns: { servers: [{ tag: "google", address: "tls://8.8.8.8" }] },
      outbounds: [{ type: "vless", tag: "HK" }],
    });
    const out = build(body);
    expect(out.dns.servers.map((s) => s.tag)).toEqual(["google", "remote"]);
    expect(out.dns.rules[0]).toEqual({ rule_set: ["geosite-cn"], server: "local" });
  });

  it("indents by two spaces and keeps the subscription's member order, added members last", () => {
    const text = buildEngineConfig(
      request('{"outbounds":[{"tag":"HK","type":"vless"}],"ntp":{"enabled":false}}'),
    );
    expect(text.split("\n")[1]).toBe('  "outbounds": [');
    expect(Object.keys(JSON.parse(text) as object)).toEqual([
      "outbounds",
      "ntp",
      "route",
      "log",
      "dns",
      "experimental",
      "inbounds",
    ]);
    expect(Object.keys((JSON.parse(text) as Built).outbounds[0]!)).toEqual(["tag", "type"]);
  });
});

describe("a realistic subscription", () => {
  const body = fixtureText("full-subscription.json");
  const direct = {
    domains: ["API.orvyn.example", "oss-a.example.org"],
    ips: ["203.0.113.10", "203.0.113.11"],
  };
  const plain = build(body, { selectedLineJson: lineJson("日本 01", "trojan"), directList: direct });

  it("is accepted by the engine in both modes", () => {
    expect(
      engineProblems(plain as unknown as JsonObject, {
        controller: "127.0.0.1:9090",
        secret: SECRET,
        tun: false,
      }),
    ).toEqual([]);
    const tun = build(body, { tunMode: true, clashGlobal: true, directList: direct });
    expect(
      engineProblems(tun as unknown as JsonObject, {
        controller: "127.0.0.1:9091",
        secret: SECRET,
        tun: true,
      }),
    ).toEqual([]);
  });

  it("has every proxy in one selector starting on the selected line, and no group of its own", () => {
    const selector = plain.outbounds.find((o) => o.tag === "proxy-selector")!;
    const proxies = plain.outbounds.filter((o) => !["direct", "selector"].includes(o.type as string));
    expect(proxies).toHaveLength(20);
    expect(selector.outbounds).toEqual(proxies.map((o) => o.tag));
    expect(selector.default).toBe("🇯🇵 日本 01");
    expect(plain.outbounds.map((o) => o.tag).slice(-3)).toEqual(["DIRECT", "proxy-selector", "direct"]);
    expect(
      plain.outbounds.some((o) => ["urltest", "wireguard", "block", "dns"].includes(o.type as string)),
    ).toBe(false);
  });

  it("resolves server names where the old rules said, without domain_strategy", () => {
    const byTag = new Map(plain.outbounds.map((o) => [o.tag, o]));
    expect(byTag.get("🇭🇰 香港 IEPL 01")!.domain_resolver).toEqual({
      server: "dns_direct",
      strategy: "prefer_ipv4",
    });
    expect(byTag.get("DIRECT")).toEqual({
      type: "direct",
      tag: "DIRECT",
      domain_resolver: { server: "dns_direct", strategy: "ipv4_only" },
    });
    expect(plain.route.default_domain_resolver).toBe("dns_direct");
  });

  it("cleans TLS settings", () => {
    const byTag = new Map(plain.outbounds.map((o) => [o.tag, o.tls as JsonObject]));
    expect(byTag.get("🇭🇰 香港 IEPL 02")!.alpn).toEqual(["h2", "http/1.1"]);
    expect(byTag.get("🇭🇰 香港 03")).not.toHaveProperty("alpn");
    expect(byTag.get("🇺🇸 美国 01")!.alpn).toEqual(["h3"]);
    expect(byTag.get("🇸🇬 新加坡 01")!.ech).toEqual({ enabled: true });
  });

  it("has typed DNS servers, the client's DNS rules and no fakeip block", () => {
    expect(plain.dns.servers).toEqual([
      {
        type: "tls",
        server: "8.8.8.8",
        detour: "proxy-selector",
        tag: "dns_proxy",
        domain_resolver: "dns_direct",
      },
      { type: "https", server: "223.5.5.5", tag: "dns_direct" },
      { type: "local", tag: "local" },
      { type: "udp", server: "127.0.0.1", tag: "dns_block" },
      { type: "fakeip", inet4_range: "198.18.0.0/15", inet6_range: "fc00::/18", tag: "dns_fakeip" },
      expect.objectContaining({ tag: "remote", type: "https", server: "8.8.8.8", detour: "proxy-selector" }),
    ]);
    expect(plain.dns).toMatchObject({ final: "dns_proxy", strategy: "ipv4_only", independent_cache: true });
    expect(plain.dns).not.toHaveProperty("fakeip");
    expect(plain.dns.rules.slice(0, 2)).toEqual([
      { domain: ["api.orvyn.example"], server: "local" },
      { domain: ["oss-a.example.org"], server: "local" },
    ]);
    expect(plain.dns.rules).toHaveLength(5);
  });

  it("routes by the client's policy with the subscription's China rules", () => {
    expect(plain.route.rules.map((r) => r.outbound ?? r.action)).toEqual([
      "sniff",
      "direct",
      "direct",
      "reject",
      "reject",
      "hijack-dns",
      "direct",
      "proxy-selector",
      "direct",
      "direct",
    ]);
    expect(plain.route.rules.slice(-2)).toEqual([
      { rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" },
      { rule_set: ["geoip-cn"], outbound: "direct", clash_mode: "Rule" },
    ]);
    expect(plain.route.rules[2]).toEqual({
      ip_cidr: ["203.0.113.10/32", "203.0.113.11/32"],
      outbound: "direct",
    });
    expect(plain.route.rule_set.map((r) => [r.tag, r.type, r.download_detour])).toEqual([
      ["geosite-netflix", "remote", "proxy-selector"],
      ["geosite-cn", "local", undefined],
      ["geoip-cn", "local", undefined],
      ["geosite-geolocation-!cn", "local", undefined],
    ]);
    expect(plain.route).toMatchObject({ final: "proxy-selector", auto_detect_interface: true });
  });

  it("listens only on the client's loopback ports and keeps the REST interface to itself", () => {
    expect(plain.inbounds).toEqual([
      { type: "mixed", tag: "mixed-in", listen: "127.0.0.1", listen_port: 15490, set_system_proxy: false },
      { type: "socks", tag: "socks-in", listen: "127.0.0.1", listen_port: 33210 },
      { type: "http", tag: "http-in", listen: "127.0.0.1", listen_port: 33211 },
    ]);
    // The subscription's web UI and cache file are gone: the REST interface is built from an
    // allow-list and nothing else of `experimental` runs.
    expect(plain.experimental).toEqual({
      clash_api: {
        external_controller: "127.0.0.1:9090",
        default_mode: "Rule",
        secret: SECRET,
      },
    });
    expect(plain.log).toEqual({ level: "debug", timestamp: true, disabled: false, output: "box.log" });
  });

  it("in TUN mode on macOS runs the TUN inbound without its old members", () => {
    const tun = build(body, { tunMode: true, clashGlobal: true });
    expect(tun.inbounds[0]).toEqual({
      type: "tun",
      tag: "tun-in",
      auto_route: true,
      strict_route: true,
      stack: "system",
      address: ["172.19.0.1/30"],
      route_address: ["0.0.0.0/1", "128.0.0.0/1"],
    });
    expect(tun.inbounds.map((i) => i.type)).toEqual(["tun", "socks", "http"]);
    expect(tun.experimental.clash_api).toMatchObject({
      external_controller: "127.0.0.1:9091",
      default_mode: "Global",
    });
  });
});
