// Subscriptions that try to open doors on the user's machine: every build either fails with a
// readable message or yields a configuration that listens on loopback only and runs nothing
// the client does not control.

import { fixtureText } from "../testdata/load";
import { engineProblems } from "../testdata/engineChecks";
import { isJsonObject, scalarText, type JsonObject } from "../json";
import { LineNotFoundError } from "../lines/resolveLine";
import {
  buildEngineConfig,
  EngineConfigError,
  MAX_CONFIG_NESTING,
  TOO_DEEP_MESSAGE,
  type EngineConfigRequest,
} from "./buildEngineConfig";
import { clashApiPort } from "./clashApi";
import type { Platform } from "./platform";

const SECRET = "hostile-secret-0123456789abcdef";

function lineJson(name: string, type = "shadowsocks"): string {
  return JSON.stringify({ id: 1, name, type, tags: [], is_online: true, rate: 1 });
}

type Outcome = { config: JsonObject } | { error: EngineConfigError };

function attempt(body: string, line: string, tunMode: boolean, platform: Platform): Outcome {
  const request: EngineConfigRequest = {
    subscriptionBody: body,
    selectedLineJson: line,
    clashGlobal: false,
    tunMode,
    directList: { domains: ["api.example.test"], ips: ["127.0.0.9"] },
    clashApiSecret: SECRET,
    platform,
    settings: { publicResolverTlsName: "resolver.test" },
  };
  try {
    return { config: JSON.parse(buildEngineConfig(request)) as JsonObject };
  } catch (error) {
    // Anything but a build error with a message is a fault.
    expect(error).toBeInstanceOf(EngineConfigError);
    expect((error as Error).message.trim()).not.toBe("");
    return { error: error as EngineConfigError };
  }
}

/** Every listener of a built configuration, as "type@address:port". */
function listeners(config: JsonObject): string[] {
  const inbounds = Array.isArray(config.inbounds) ? config.inbounds.filter(isJsonObject) : [];
  const api = isJsonObject(config.experimental) ? config.experimental.clash_api : undefined;
  return [
    ...inbounds.map((i) => `${scalarText(i.type)}@${scalarText(i.listen)}:${scalarText(i.listen_port)}`),
    `rest@${isJsonObject(api) ? scalarText(api.external_controller) : "none"}`,
  ];
}

function expectOnlyLoopback(config: JsonObject, tunMode: boolean, platform: Platform): void {
  const tun = tunMode && platform !== "other";
  const port = clashApiPort(tunMode, platform);
  const expected = [
    tun ? "tun@:" : "mixed@127.0.0.1:15490",
    "socks@127.0.0.1:33210",
    "http@127.0.0.1:33211",
    `rest@127.0.0.1:${port}`,
  ];
  expect(listeners(config).sort()).toEqual(expected.sort());
  expect(engineProblems(config, { controller: `127.0.0.1:${port}`, secret: SECRET, tun })).toEqual([]);
}

const MODES: [boolean, Platform][] = [
  [false, "macos"],
  [true, "macos"],
  [true, "linux"],
  [false, "windows"],
];

describe("hostile subscriptions", () => {
  it.each([
    "listeners.json",
    "rest-interface.json",
    "endpoints-services.json",
    "duplicate-tags.json",
    "detour-cycle.json",
    "root-files.json",
  ])("%s builds into loopback listeners only", (fixture) => {
    const body = fixtureText(`hostile/${fixture}`);
    for (const [tunMode, platform] of MODES) {
      const outcome = attempt(body, lineJson("HK-1"), tunMode, platform);
      if (!("config" in outcome)) throw outcome.error;
      expectOnlyLoopback(outcome.config, tunMode, platform);
    }
  });

  it("keeps nothing of the subscription's REST interface but the start mode it may have", () => {
    const outcome = attempt(fixtureText("hostile/rest-interface.json"), lineJson("HK-1"), false, "linux");
    if (!("config" in outcome)) throw outcome.error;
    expect(outcome.config.experimental).toEqual({
      clash_api: { external_controller: "127.0.0.1:9090", default_mode: "Rule", secret: SECRET },
    });
  });

  it("in TUN mode gives the root engine no file of the subscription's and none of its TUN settings", () => {
    const body = fixtureText("hostile/root-files.json");
    for (const platform of ["macos", "linux"] as const) {
      const outcome = attempt(body, lineJson("HK-1"), true, platform);
      if (!("config" in outcome)) throw outcome.error;
      const { config } = outcome;
      // No path outside the client's own rule sets in the working directory.
      expect(JSON.stringify(config)).not.toMatch(/\/(etc|root|dev)\//);
      const route = config.route as JsonObject;
      expect((route.rule_set as JsonObject[]).map((r) => [r.tag, r.type, r.path ?? r.url])).toEqual([
        ["geoip-cn", "local", "geoip-cn.srs"],
        ["ads", "remote", "https://rules.example.net/ads.srs"],
        ["geosite-cn", "local", "geosite-cn.srs"],
        ["geosite-geolocation-!cn", "local", "geosite-geolocation-!cn.srs"],
      ]);
      // The China-direct rules keep what still exists; none names a dropped rule set.
      expect((route.rules as JsonObject[]).slice(-3)).toEqual([
        { rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" },
        { rule_set: ["geoip-cn"], outbound: "direct", clash_mode: "Rule" },
        { rule_set: ["geosite-cn"], outbound: "direct", clash_mode: "Rule" },
      ]);
      const tun = (config.inbounds as JsonObject[])[0]!;
      for (const member of ["route_exclude_address", "route_address_set", "include_uid", "platform"]) {
        expect(tun).not.toHaveProperty(member);
      }
      const http = (config.inbounds as JsonObject[]).find((i) => i.type === "http");
      expect(http).toEqual({ type: "http", tag: "lan-http", listen: "127.0.0.1", listen_port: 33211 });
    }
    // The user's own engine (plain mode) still reads the subscription's rule sets.
    const plain = attempt(body, lineJson("HK-1"), false, "macos");
    if (!("config" in plain)) throw plain.error;
    const tags = ((plain.config.route as JsonObject).rule_set as JsonObject[]).map((r) => r.tag);
    expect(tags).toEqual(expect.arrayContaining(["lan-set", "cn-extra"]));
  });

  it("drops the subscription's endpoints and services", () => {
    const outcome = attempt(fixtureText("hostile/endpoints-services.json"), lineJson("HK-1"), false, "linux");
    if (!("config" in outcome)) throw outcome.error;
    expect(Object.keys(outcome.config)).not.toContain("endpoints");
    expect(Object.keys(outcome.config)).not.toContain("services");
  });

  it.each([
    ["a WireGuard endpoint", "WG-HK", "wireguard"],
    ["an old WireGuard outbound", "WG-JP", "wireguard"],
  ])("refuses a line that is %s instead of starting on another line", (_name, lineName, type) => {
    const outcome = attempt(
      fixtureText("hostile/endpoints-services.json"),
      lineJson(lineName, type),
      false,
      "linux",
    );
    expect("error" in outcome && outcome.error.message).toBe(new LineNotFoundError(lineName).message);
  });

  it("refuses a body nested deeper than any configuration, and builds one that is merely deep", () => {
    const nest = (levels: number) =>
      `{"outbounds":[{"type":"direct","tag":"HK-1","x":${"[".repeat(levels)}${"]".repeat(levels)}}]}`;
    const tooDeep = attempt(nest(50_000), lineJson("HK-1", "direct"), false, "linux");
    expect("error" in tooDeep && tooDeep.error.message).toBe(TOO_DEEP_MESSAGE);
    const deep = attempt(nest(MAX_CONFIG_NESTING - 4), lineJson("HK-1", "direct"), false, "linux");
    expect("config" in deep).toBe(true);
    // Brackets inside strings do not count.
    const quoted = attempt(
      `{"outbounds":[{"type":"direct","tag":"HK-1","x":"${"[{".repeat(5000)}\\""}]}`,
      lineJson("HK-1", "direct"),
      false,
      "linux",
    );
    expect("config" in quoted).toBe(true);
  });

  it("builds a 20 MB subscription of many outbounds, listening on loopback only", () => {
    const outbounds: JsonObject[] = [];
    let size = 0;
    for (let i = 0; size < 20 * 1024 * 1024; i++) {
      const outbound = {
        type: "shadowsocks",
        tag: `HK-${i}`,
        server: `hk${i}.example.net`,
        server_port: 8388,
        method: "aes-128-gcm",
        password: "p".repeat(200),
      };
      size += JSON.stringify(outbound).length + 1;
      outbounds.push(outbound);
    }
    const body = JSON.stringify({
      inbounds: [{ type: "mixed", listen: "0.0.0.0", listen_port: 7890 }],
      outbounds,
    });
    expect(body.length).toBeGreaterThan(20 * 1024 * 1024);
    const outcome = attempt(body, lineJson("HK-7"), false, "linux");
    if (!("config" in outcome)) throw outcome.error;
    expect(listeners(outcome.config)).toEqual([
      "mixed@127.0.0.1:15490",
      "socks@127.0.0.1:33210",
      "http@127.0.0.1:33211",
      "rest@127.0.0.1:9090",
    ]);
  }, 120_000);

  it("builds a body that arrived as invalid UTF-8 (decoded with replacement characters)", () => {
    const text = fixtureText("hostile/listeners.json").replace('"HK-1"', '"HK-1\u0001"');
    const bytes = new TextEncoder().encode(text);
    // Bytes that are no UTF-8 at all, inside a tag and a password.
    const broken = Buffer.from(bytes).toString("latin1").replace("\u0001", "\xff\xfe\xc3");
    const body = new TextDecoder("utf-8").decode(Buffer.from(broken, "latin1"));
    expect(body).toContain("\ufffd");
    for (const [tunMode, platform] of MODES) {
      const outcome = attempt(body, lineJson("HK-1"), tunMode, platform);
      if (!("config" in outcome)) throw outcome.error;
      expectOnlyLoopback(outcome.config, tunMode, platform);
    }
  });
});
