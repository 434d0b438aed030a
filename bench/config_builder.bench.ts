// Builds an engine configuration from a generated subscription of 2,000 outbounds and
// prints the median build time. Run: npm run bench:config [-- --json]
import { buildEngineConfig } from "../ui/core/config/buildEngineConfig";

const OUTBOUNDS = 2000;
const WARMUP = 5;
const RUNS = 41;

function generateSubscription(count: number): string {
  const types = ["vless", "vmess", "trojan", "shadowsocks", "hysteria2", "tuic"];
  const regions = ["🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇸🇬 新加坡", "🇹🇼 台湾"];
  const nodes = Array.from({ length: count }, (_, i) => {
    const type = types[i % types.length]!;
    return {
      type,
      tag: `${regions[i % regions.length]} ${String(i).padStart(4, "0")}`,
      server: `node${i}.edge.example.net`,
      server_port: 443 + (i % 7),
      uuid: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      domain_strategy: i % 3 === 0 ? "prefer_ipv4" : undefined,
      tls: { enabled: true, server_name: `node${i}.edge.example.net`, alpn: ["h3", "h2"] },
    };
  });
  const tags = nodes.map((n) => n.tag);
  return JSON.stringify({
    log: { level: "info" },
    dns: {
      servers: [
        { tag: "remote", address: "tls://8.8.8.8", detour: "proxy" },
        { tag: "local", address: "223.5.5.5", detour: "direct" },
        { tag: "block", address: "rcode://success" },
      ],
      rules: [
        { outbound: "any", server: "local" },
        { geosite: "category-ads-all", server: "block" },
        { geosite: "cn", server: "local" },
      ],
    },
    inbounds: [{ type: "mixed", listen: "::", listen_port: 7890, sniff: true }],
    outbounds: [
      { type: "selector", tag: "proxy", outbounds: ["auto", ...tags] },
      { type: "urltest", tag: "auto", outbounds: tags },
      ...nodes,
      { type: "direct", tag: "direct" },
      { type: "block", tag: "block" },
      { type: "dns", tag: "dns-out" },
    ],
    route: {
      rules: [
        { protocol: "dns", outbound: "dns-out" },
        { geosite: "cn", outbound: "direct" },
        { geoip: ["cn", "private"], outbound: "direct" },
      ],
      final: "proxy",
    },
    experimental: { clash_api: { external_controller: "127.0.0.1:9090" } },
  });
}

const body = generateSubscription(OUTBOUNDS);
const selectedLineJson = JSON.stringify({
  id: 1,
  name: "🇯🇵 日本 1501",
  type: "vmess",
  tags: [],
  is_online: true,
  rate: 1,
});
const times: number[] = [];
let outputLength = 0;
for (let i = 0; i < WARMUP + RUNS; i++) {
  const start = performance.now();
  const text = buildEngineConfig({
    subscriptionBody: body,
    selectedLineJson,
    clashGlobal: false,
    tunMode: false,
    directList: { domains: ["api.example.com"], ips: ["203.0.113.1"] },
    clashApiSecret: "bench-secret-0123456789abcdef",
    platform: "macos",
  });
  const elapsed = performance.now() - start;
  outputLength = text.length;
  if (i >= WARMUP) {
    times.push(elapsed);
  }
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)]!;
if (process.argv.includes("--json")) {
  // For bench/run: every timed run.
  console.log(
    JSON.stringify({ bench: "config", outbounds: OUTBOUNDS, buildMs: times.map((t) => +t.toFixed(2)) }),
  );
  process.exit(0);
}
console.log(
  `buildEngineConfig, ${OUTBOUNDS} outbounds (${(body.length / 1024).toFixed(0)} KiB in, ${(outputLength / 1024).toFixed(0)} KiB out): ` +
    `median ${median.toFixed(1)} ms, min ${times[0]!.toFixed(1)} ms, max ${times.at(-1)!.toFixed(1)} ms over ${RUNS} runs`,
);
