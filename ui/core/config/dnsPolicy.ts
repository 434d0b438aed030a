// The client's DNS handling: the public resolver through the proxy, China-bound and
// direct-list names through the local resolver.

import { ensureArray, ensureObject, isJsonObject, scalarText, type Json, type JsonObject } from "../json";
import {
  DOMESTIC_DNS_SET,
  ENCRYPTED_DNS_TYPES,
  LOCAL_DNS_TAG,
  REMOTE_DNS_TAG,
  remoteDnsServer,
  RULE_SET_GEOSITE_CN,
  RULE_SET_GEOSITE_NOT_CN,
  SELECTOR_TAG,
} from "./constants";
import { directDomains, type DirectList } from "./directList";

/** Replaces the server tagged "remote" (dropping repeats of the tag) or appends it. */
function placeRemoteServer(servers: Json[], tlsServerName: string): void {
  const isRemote = (s: Json) => isJsonObject(s) && s.tag === REMOTE_DNS_TAG;
  const first = servers.findIndex(isRemote);
  if (first < 0) {
    servers.push(remoteDnsServer(tlsServerName));
    return;
  }
  servers[first] = remoteDnsServer(tlsServerName);
  for (let i = servers.length - 1; i > first; i--) {
    if (isRemote(servers[i]!)) {
      servers.splice(i, 1);
    }
  }
}

/** The DNS rules of every built configuration. */
export function buildDnsRules(directList: DirectList): JsonObject[] {
  return [
    ...directDomains(directList).map((domain) => ({ domain: [domain], server: LOCAL_DNS_TAG })),
    { rule_set: [RULE_SET_GEOSITE_CN], server: LOCAL_DNS_TAG },
    { rule_set: [RULE_SET_GEOSITE_NOT_CN], server: REMOTE_DNS_TAG },
    {
      type: "logical",
      mode: "and",
      rules: [
        { rule_set: RULE_SET_GEOSITE_CN, invert: true },
        { rule_set: RULE_SET_GEOSITE_NOT_CN, invert: true },
      ],
      server: REMOTE_DNS_TAG,
    },
  ];
}

/**
 * Encrypted DNS servers abroad go through the selector; the local one, those at domestic
 * resolver addresses and every unencrypted server go direct (no `detour`).
 */
export function setDnsDetours(servers: Json[], hasSelector: boolean): void {
  for (const server of servers) {
    if (!isJsonObject(server)) {
      continue;
    }
    const encrypted = ENCRYPTED_DNS_TYPES.has(scalarText(server.type).toLowerCase());
    const direct =
      !hasSelector ||
      server.tag === LOCAL_DNS_TAG ||
      DOMESTIC_DNS_SET.has(scalarText(server.server).toLowerCase());
    if (encrypted && !direct) {
      server.detour = SELECTOR_TAG;
    } else {
      delete server.detour;
    }
  }
}

/** Applies the DNS servers, rules and detours to the configuration. */
export function applyDnsPolicy(
  config: JsonObject,
  directList: DirectList,
  hasSelector: boolean,
  tlsServerName: string,
): void {
  const dns = ensureObject(config, "dns");
  const servers = ensureArray(dns, "servers");
  placeRemoteServer(servers, tlsServerName);
  dns.rules = buildDnsRules(directList);
  // A final server that no longer exists (an rcode server, say) would stop the engine.
  if (typeof dns.final === "string" && !servers.some((s) => isJsonObject(s) && s.tag === dns.final)) {
    delete dns.final;
  }
  setDnsDetours(servers, hasSelector);
}
