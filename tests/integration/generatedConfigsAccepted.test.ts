// Subscriptions drawn at random from valid and hostile parts (listeners on every address, the
// REST interface's web UI, WireGuard endpoints and outbounds, services, repeated tags, old DNS
// forms, groups): every build either fails with a defined message or passes the engine's own
// check, and listens on loopback only.
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import fc from "fast-check";
import { afterAll, describe, expect, it } from "vitest";
import {
  buildEngineConfig,
  EngineConfigError,
  SHARE_URI_FORM_MESSAGE,
} from "../../ui/core/config/buildEngineConfig";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import type { JsonObject } from "../../ui/core/json";
import { LineNotFoundError } from "../../ui/core/lines/resolveLine";
import { buildDir } from "../support/harness";

const engine = path.join(buildDir, "sing-box");
const workDir = mkdtempSync(path.join(tmpdir(), "orvyn-generated-"));
for (const file of readdirSync(path.join(buildDir, "resources", "rules"))) {
  copyFileSync(path.join(buildDir, "resources", "rules", file), path.join(workDir, file));
}
afterAll(() => rmSync(workDir, { recursive: true, force: true }));

const ss = (tag: string, host: string) => ({
  type: "shadowsocks",
  tag,
  server: host,
  server_port: 8388,
  method: "aes-128-gcm",
  password: "pw",
});

const OUTBOUNDS: JsonObject[] = [
  ss("HK-1", "hk1.example.net"),
  ss("HK-2", "hk2.example.net"),
  ss("HK-1", "hk1-copy.example.net"),
  {
    type: "vless",
    tag: "🇯🇵 日本 01",
    server: "jp1.example.net",
    server_port: 443,
    uuid: "00000000-0000-4000-8000-000000000003",
    domain_strategy: "prefer_ipv4",
    tls: { enabled: true, server_name: "jp1.example.net", alpn: ["h3", "h2"] },
  },
  {
    type: "trojan",
    tag: "US-1",
    server: "us1.example.net",
    server_port: 443,
    password: "pw",
    tls: { enabled: true },
  },
  {
    type: "wireguard",
    tag: "WG-1",
    server: "wg.example.net",
    server_port: 51820,
    local_address: ["10.0.0.2/32"],
    private_key: "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29y",
    peer_public_key: "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29y",
  },
  { type: "selector", tag: "proxy", outbounds: ["auto", "HK-1", "HK-2", "WG-1"], default: "auto" },
  { type: "urltest", tag: "auto", outbounds: ["HK-1", "HK-2"] },
  ss("proxy-selector", "ps.example.net"),
  { type: "direct", tag: "direct" },
  { type: "block", tag: "block" },
  { type: "dns", tag: "dns-out" },
];

const INBOUNDS: JsonObject[] = [
  { type: "mixed", tag: "lan", listen: "0.0.0.0", listen_port: 7890, sniff: true },
  { type: "socks", tag: "lan", listen: "::", listen_port: 1080 },
  { type: "http", listen: "0.0.0.0", listen_port: 8080 },
  { type: "shadowsocks", listen: "0.0.0.0", listen_port: 8388, method: "aes-128-gcm", password: "pw" },
  { type: "tun", tag: "tun-in", inet4_address: "172.19.0.1/30", auto_route: true, stack: "gvisor" },
];

const DNS: JsonObject = {
  servers: [
    { tag: "ali", address: "223.5.5.5", detour: "direct" },
    { tag: "cf", address: "tls://1.1.1.1:853", address_resolver: "ali" },
    { tag: "blocked", address: "rcode://success" },
    { tag: "local", address: "local" },
  ],
  rules: [
    { outbound: "any", server: "ali" },
    { geosite: "cn", server: "ali" },
    { domain_suffix: [".blocked.example"], server: "blocked" },
  ],
  final: "cf",
};

const ROUTE: JsonObject = {
  rules: [
    { geosite: "cn", outbound: "direct" },
    { geoip: ["cn"], outbound: "direct" },
    { domain_suffix: [".example"], outbound: "proxy" },
  ],
  final: "proxy",
};

const EXPERIMENTAL: JsonObject = {
  clash_api: {
    external_controller: "0.0.0.0:9090",
    external_ui: "ui",
    external_ui_download_url: "https://ui.example/ui.zip",
    access_control_allow_origin: ["*"],
    secret: "",
  },
  cache_file: { enabled: true, path: "../cache.db" },
};

const subscription: fc.Arbitrary<JsonObject> = fc
  .record(
    {
      outbounds: fc.subarray(OUTBOUNDS, { minLength: 1 }),
      inbounds: fc.subarray(INBOUNDS),
      dns: fc.constant(DNS),
      route: fc.constant(ROUTE),
      experimental: fc.constant(EXPERIMENTAL),
      endpoints: fc.constant([{ type: "wireguard", tag: "WG-EP", listen_port: 51820 }]),
      services: fc.constant([{ type: "resolved", tag: "resolved", listen: "0.0.0.0", listen_port: 53 }]),
    },
    { requiredKeys: ["outbounds"] },
  )
  .map((s) => structuredClone(s) as unknown as JsonObject);

const line = fc
  .tuple(
    fc.constantFrom("HK-1", "HK-2", "日本 01", "US-1", "WG-1", "WG-EP", "nowhere"),
    fc.constantFrom("", "shadowsocks", "vless"),
  )
  .map(([name, type]) => JSON.stringify({ id: 1, name, type, tags: [], is_online: 1, rate: 1 }));

describe("generated subscriptions pass the engine's check", () => {
  it("builds each or refuses it with a defined message", () => {
    const samples = fc.sample(fc.tuple(subscription, line, fc.boolean(), fc.boolean()), {
      numRuns: 40,
      seed: 20261216,
    });
    let checked = 0;
    for (const [sub, selected, tunMode, clashGlobal] of samples) {
      const context = `${selected} tun=${tunMode}: ${JSON.stringify(sub).slice(0, 400)}`;
      let text: string;
      try {
        text = buildEngineConfig({
          subscriptionBody: JSON.stringify(sub),
          selectedLineJson: selected,
          clashGlobal,
          tunMode,
          directList: { domains: ["api.example.test"], ips: ["127.0.0.9"] },
          clashApiSecret: generateClashApiSecret(),
          platform: "linux",
        });
      } catch (error) {
        expect(error, context).toBeInstanceOf(EngineConfigError);
        const name = (JSON.parse(selected) as { name: string }).name;
        expect([new LineNotFoundError(name).message, SHARE_URI_FORM_MESSAGE], context).toContain(
          (error as Error).message,
        );
        continue;
      }
      const built = JSON.parse(text) as { inbounds: JsonObject[] };
      for (const inbound of built.inbounds) {
        if (inbound.type !== "tun") expect(inbound.listen, context).toBe("127.0.0.1");
      }
      const file = path.join(workDir, "config.json");
      writeFileSync(file, text);
      const run = spawnSync(engine, ["check", "-c", file], { cwd: workDir, encoding: "utf8" });
      expect(
        run.stderr.split("\n").filter((l) => /FATAL|ERROR/.test(l)),
        context,
      ).toEqual([]);
      expect(run.status, context).toBe(0);
      checked++;
    }
    expect(checked).toBeGreaterThan(20);
  });
});
