// DNS rules that matched by outbound ({"outbound": "any", "server": "local"}) told the
// old engine how to resolve outbound server names. The current engine refuses the
// matcher; the same choice is now each outbound's `domain_resolver` (or the default one).

import {
  ensureObject,
  hasMember,
  isJsonObject,
  objectElements,
  scalarText,
  stringMember,
  type Json,
  type JsonObject,
} from "../json";
import { outboundTag } from "../lines/outbounds";

const COPIED_MEMBERS = ["strategy", "rewrite_ttl", "client_subnet"];

function resolverOf(rule: JsonObject, server: string): Json {
  const copied = COPIED_MEMBERS.filter((key) => hasMember(rule, key));
  if (copied.length === 0) {
    return server;
  }
  const resolver: JsonObject = { server };
  for (const key of copied) {
    resolver[key] = rule[key]!;
  }
  return resolver;
}

function outboundNames(value: Json | undefined): string[] {
  const items = Array.isArray(value) ? value : [value];
  return items
    .filter((item): item is string => typeof item === "string")
    .map((item) => item.trim())
    .filter((item) => item !== "");
}

function isUnset(value: Json | undefined): boolean {
  return value === undefined || value === null;
}

/** Removes the `outbound` DNS rules and turns each into a domain resolver. */
export function moveOutboundDnsRules(config: JsonObject): void {
  const dns = config.dns;
  if (!isJsonObject(dns) || !Array.isArray(dns.rules)) {
    return;
  }
  const kept: Json[] = [];
  let removedAny = false;
  let defaultResolver: Json | undefined;
  const byOutbound = new Map<string, Json>();
  for (const rule of dns.rules) {
    if (!isJsonObject(rule) || !hasMember(rule, "outbound")) {
      kept.push(rule);
      continue;
    }
    removedAny = true;
    const server = stringMember(rule, "server");
    if (server.trim() === "") {
      continue;
    }
    const resolver = resolverOf(rule, server);
    const names = outboundNames(rule.outbound);
    if (names.length === 0 || names.includes("any") || names.includes("*")) {
      defaultResolver ??= resolver;
    } else {
      for (const name of names) {
        byOutbound.set(name, resolver);
      }
    }
  }
  if (!removedAny) {
    return;
  }
  if (kept.length > 0) {
    dns.rules = kept;
  } else {
    delete dns.rules;
  }
  if (defaultResolver !== undefined) {
    const route = ensureObject(config, "route");
    if (isUnset(route.default_domain_resolver)) {
      route.default_domain_resolver = defaultResolver;
    }
  }
  for (const outbound of objectElements(config.outbounds)) {
    const resolver = byOutbound.get(outboundTag(outbound).trim());
    if (resolver !== undefined && isUnset(outbound.domain_resolver)) {
      outbound.domain_resolver = structuredClone(resolver);
    }
  }
}

/** The DNS server that resolves when nothing else is named: the first tagged server, else "local". */
export function fallbackDnsServer(config: JsonObject): string {
  const dns = config.dns;
  if (isJsonObject(dns)) {
    const tagged = objectElements(dns.servers).find((server) => scalarText(server.tag).trim() !== "");
    if (tagged) {
      return scalarText(tagged.tag);
    }
  }
  return "local";
}
