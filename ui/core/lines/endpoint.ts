// The first-hop server of a line: where a connection through its outbound really goes.

import { isJsonObject, scalarText, type JsonObject } from "../json";
import { collectOutbounds, isGroupOutbound, outboundTag } from "./outbounds";

export interface LineEndpoint {
  host: string;
  port: number;
}

const DEFAULT_PORTS: ReadonlyMap<string, number> = new Map([
  ["vless", 443],
  ["vmess", 443],
  ["trojan", 443],
  ["anytls", 443],
  ["hysteria2", 443],
  ["hysteria", 443],
  ["tuic", 443],
  ["mieru", 443],
  ["shadowsocks", 8388],
  ["ss", 8388],
]);

/** The port a protocol uses when an outbound names none. */
export function defaultPortForType(type: string): number {
  return DEFAULT_PORTS.get(type.toLowerCase()) ?? 443;
}

function validPort(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value > 0 && value <= 65535;
}

/**
 * Follows the outbound's `detour` chain to its last hop and gives that hop's server and
 * port. A detour cycle, a missing detour target, a group at the end of the chain or a
 * hop without server give null.
 */
export function resolveLineEndpoint(outbound: JsonObject, config: unknown): LineEndpoint | null {
  const all = collectOutbounds(config);
  const seen = new Set<string>();
  let current = outbound;
  for (;;) {
    const detour = scalarText(current.detour);
    if (detour.trim() === "") {
      break;
    }
    if (seen.has(detour)) {
      return null;
    }
    seen.add(detour);
    const next = all.find((o) => outboundTag(o) === detour);
    if (!next) {
      return null;
    }
    current = next;
  }
  if (!isJsonObject(current) || isGroupOutbound(current)) {
    return null;
  }
  const host = scalarText(current.server).trim();
  if (host === "") {
    return null;
  }
  const port = validPort(current.server_port)
    ? current.server_port
    : defaultPortForType(scalarText(current.type));
  return { host, port };
}
