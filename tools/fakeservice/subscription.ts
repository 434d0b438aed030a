// The subscription body in configuration form: a complete engine configuration in the
// older format that services hand out, whose proxy outbounds point at local test servers.

import { str, type Row } from "./fixture";

export interface LineServer {
  host: string;
  port: number;
}

/** The line servers: `overrides[i]` replaces the i-th line's address, the others keep 127.0.0.1 and their fixture port. */
export function lineServers(servers: Row[], overrides: LineServer[] = []): LineServer[] {
  return servers.map((server, i) => overrides[i] ?? { host: "127.0.0.1", port: Number(server.port ?? 8388) });
}

function outbound(server: Row, address: LineServer): Row {
  const type = str(server.type) || "shadowsocks";
  const base: Row = { type, tag: str(server.name), server: address.host, server_port: address.port };
  if (type === "shadowsocks") {
    return { ...base, method: server.cipher ?? "aes-128-gcm", password: server.password ?? "" };
  }
  return { ...base, password: server.password ?? "" };
}

/** The configuration text for the given lines. */
export function subscriptionBody(servers: Row[], addresses: LineServer[]): string {
  const proxies = servers.map((server, i) =>
    outbound(server, addresses[i] ?? { host: "127.0.0.1", port: Number(server.port ?? 8388) }),
  );
  const tags = proxies.map((p) => str(p.tag));
  const config = {
    log: { level: "info", timestamp: true },
    dns: {
      servers: [
        { tag: "remote-dns", address: "tls://8.8.8.8", detour: "节点选择" },
        { tag: "local-dns", address: "223.5.5.5", detour: "direct" },
      ],
      rules: [{ outbound: "any", server: "local-dns" }],
      final: "remote-dns",
    },
    inbounds: [{ type: "mixed", tag: "mixed-in", listen: "127.0.0.1", listen_port: 7890 }],
    outbounds: [
      { type: "selector", tag: "节点选择", outbounds: ["自动选择", ...tags], default: "自动选择" },
      { type: "urltest", tag: "自动选择", outbounds: tags, interval: "10m" },
      ...proxies,
      { type: "direct", tag: "direct" },
      { type: "block", tag: "block" },
      { type: "dns", tag: "dns-out" },
    ],
    route: {
      rules: [
        { protocol: "dns", outbound: "dns-out" },
        { ip_is_private: true, outbound: "direct" },
      ],
      final: "节点选择",
      auto_detect_interface: true,
    },
  };
  return `${JSON.stringify(config, null, 2)}\n`;
}
