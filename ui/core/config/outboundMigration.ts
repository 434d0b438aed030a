// Outbound members of older engine versions that the current engine refuses, and TLS
// settings that cannot work on the outbound's transport.

import {
  deleteMembers,
  hasMember,
  isJsonObject,
  objectElements,
  scalarText,
  type Json,
  type JsonObject,
} from "../json";

const RESOLVER_STRATEGIES: ReadonlySet<string> = new Set([
  "prefer_ipv4",
  "prefer_ipv6",
  "ipv4_only",
  "ipv6_only",
]);

/**
 * Replaces each outbound's `domain_strategy` with a `domain_resolver` on the fallback
 * DNS server carrying the same strategy (unless the outbound names a resolver already).
 */
export function migrateDomainStrategy(outbounds: JsonObject[], fallbackServer: string): void {
  for (const outbound of outbounds) {
    if (!hasMember(outbound, "domain_strategy")) {
      continue;
    }
    const strategy = outbound.domain_strategy;
    delete outbound.domain_strategy;
    if (outbound.domain_resolver !== undefined && outbound.domain_resolver !== null) {
      continue;
    }
    outbound.domain_resolver =
      typeof strategy === "string" && RESOLVER_STRATEGIES.has(strategy)
        ? { server: fallbackServer, strategy }
        : fallbackServer;
  }
}

/** Outbound types that the client does not run: blocking, the old DNS outbound, old WireGuard. */
const DROPPED_TYPES: ReadonlySet<string> = new Set(["block", "dns", "wireguard"]);

/** True for an outbound of a type the client does not run. */
export function isDroppedOutbound(outbound: JsonObject): boolean {
  return typeof outbound.type === "string" && DROPPED_TYPES.has(outbound.type);
}

/** Keeps only the outbound objects of types the client runs. */
export function dropUnusedOutbounds(outbounds: Json[]): JsonObject[] {
  return outbounds.filter(
    (outbound): outbound is JsonObject => isJsonObject(outbound) && !isDroppedOutbound(outbound),
  );
}

/**
 * Keeps the first outbound of each tag: the engine refuses a tag named twice, and the line
 * lookup always finds the first.
 */
export function dropRepeatedTags(outbounds: JsonObject[]): JsonObject[] {
  const seen = new Set<string>();
  return outbounds.filter((outbound) => {
    const tag = scalarText(outbound.tag);
    if (tag === "") return true;
    if (seen.has(tag)) return false;
    seen.add(tag);
    return true;
  });
}

/** Removes members that were dropped from direct outbounds and from TLS ECH settings. */
export function removeRemovedOutboundMembers(outbounds: JsonObject[]): void {
  for (const outbound of outbounds) {
    if (outbound.type === "direct") {
      deleteMembers(outbound, ["override_address", "override_port", "proxy_protocol", "detour"]);
    }
    if (isJsonObject(outbound.tls) && isJsonObject(outbound.tls.ech)) {
      deleteMembers(outbound.tls.ech, ["pq_signature_schemes_enabled", "dynamic_record_sizing_disabled"]);
    }
  }
}

const QUIC_TYPES: ReadonlySet<string> = new Set(["tuic", "hysteria", "hysteria2"]);
const HTTP3_ALPN: ReadonlySet<string> = new Set(["h3", "h3-29"]);

function runsOverQuic(outbound: JsonObject): boolean {
  const type = scalarText(outbound.type);
  if (QUIC_TYPES.has(type)) {
    return true;
  }
  return (
    (type === "vless" || type === "vmess") &&
    isJsonObject(outbound.transport) &&
    outbound.transport.type === "quic"
  );
}

function isHttp3(value: string): boolean {
  return HTTP3_ALPN.has(value.toLowerCase());
}

/** Removes HTTP/3 from the ALPN list of outbounds that do not run over QUIC. */
export function removeHttp3Alpn(outbounds: JsonObject[]): void {
  for (const outbound of outbounds) {
    const tls = outbound.tls;
    if (runsOverQuic(outbound) || !isJsonObject(tls) || tls.alpn === undefined || tls.alpn === null) {
      continue;
    }
    if (Array.isArray(tls.alpn)) {
      const kept = tls.alpn.filter(
        (item): item is string => typeof item === "string" && item.trim() !== "" && !isHttp3(item),
      );
      if (kept.length > 0) {
        tls.alpn = kept;
      } else {
        delete tls.alpn;
      }
    } else if (typeof tls.alpn === "string" && isHttp3(tls.alpn)) {
      delete tls.alpn;
    }
  }
}

/** All top-level outbound objects of the configuration. */
export function topLevelOutbounds(config: JsonObject): JsonObject[] {
  return objectElements(config.outbounds);
}
