// The client's routing policy: the fixed route rules and the rule sets they use.

import { isJsonObject, type Json, type JsonObject } from "../json";
import { chinaDirectRules, inClashMode } from "./chinaDirectRules";
import {
  DIRECT_TAG,
  localRuleSets,
  RULE_SET_GEOIP_CN,
  RULE_SET_GEOSITE_CN,
  RULE_SET_GEOSITE_NOT_CN,
  SELECTOR_TAG,
} from "./constants";
import { directDomains, directIpv4s, type DirectList } from "./directList";

/** Puts the client's rule sets in place: an entry of the same tag is replaced, else appended. */
export function placeLocalRuleSets(ruleSets: Json[]): void {
  // The engine refuses a tag named twice: the first definition of a tag stays.
  const seen = new Set<string>();
  const unique = ruleSets.filter((entry) => {
    if (!isJsonObject(entry) || typeof entry.tag !== "string") return true;
    if (seen.has(entry.tag)) return false;
    seen.add(entry.tag);
    return true;
  });
  ruleSets.splice(0, ruleSets.length, ...unique);
  for (const definition of localRuleSets()) {
    const index = ruleSets.findIndex((entry) => isJsonObject(entry) && entry.tag === definition.tag);
    if (index >= 0) {
      ruleSets[index] = definition;
    } else {
      ruleSets.push(definition);
    }
  }
}

/** China-direct rules used when the subscription has none of its own. */
function defaultChinaDirectRules(): JsonObject[] {
  return [
    inClashMode({ rule_set: [RULE_SET_GEOSITE_CN], outbound: DIRECT_TAG }, "Rule"),
    inClashMode(
      {
        type: "logical",
        mode: "and",
        rules: [{ rule_set: RULE_SET_GEOIP_CN }, { rule_set: RULE_SET_GEOSITE_NOT_CN, invert: true }],
        outbound: DIRECT_TAG,
      },
      "Rule",
    ),
  ];
}

/**
 * The route rules of every built configuration: sniffing, the direct list, no QUIC and
 * no IPv6, DNS hijack, private addresses direct, everything proxied in "Global" mode,
 * China direct in "Rule" mode. `subscriptionRules` gives only its China-direct rules.
 */
export function buildRouteRules(subscriptionRules: Json | undefined, directList: DirectList): JsonObject[] {
  const rules: JsonObject[] = [{ action: "sniff", sniffer: ["tls", "http", "quic"], timeout: "1s" }];
  const domains = directDomains(directList);
  if (domains.length > 0) {
    rules.push({ domain: domains, outbound: DIRECT_TAG });
  }
  const ips = directIpv4s(directList);
  if (ips.length > 0) {
    rules.push({ ip_cidr: ips.map((ip) => `${ip}/32`), outbound: DIRECT_TAG });
  }
  rules.push(
    { network: "udp", port: 443, action: "reject" },
    { ip_version: 6, action: "reject" },
    { port: 53, action: "hijack-dns" },
    { ip_is_private: true, outbound: DIRECT_TAG },
    { clash_mode: "Global", outbound: SELECTOR_TAG },
  );
  const china = chinaDirectRules(subscriptionRules);
  rules.push(...(china.length > 0 ? china : defaultChinaDirectRules()));
  return rules;
}
