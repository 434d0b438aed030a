// The subscription's rules that send China-bound traffic direct. They are the only rules
// of the subscription the client keeps, and they now name China through the local rule
// sets: the current engine refuses the old `geosite`/`geoip` matchers.

import { hasMember, isJsonObject, type Json, type JsonObject } from "../json";
import { DIRECT_TAG, RULE_SET_GEOIP_CN, RULE_SET_GEOSITE_CN } from "./constants";

function texts(value: Json | undefined): string[] {
  const items = Array.isArray(value) ? value : [value];
  return items.filter((item): item is string => typeof item === "string");
}

function namesCode(value: Json | undefined, code: string): boolean {
  return texts(value).includes(code);
}

/** Rules the client writes itself, whatever the subscription holds. */
function isFixedKind(rule: JsonObject): boolean {
  const action = rule.action;
  if (action === "sniff" || action === "hijack-dns") {
    return true;
  }
  return action === "reject" && ((rule.network === "udp" && rule.port === 443) || rule.ip_version === 6);
}

/** True for a rule that sends traffic bound for China to "direct". */
export function isChinaDirectRule(rule: Json): rule is JsonObject {
  if (!isJsonObject(rule) || hasMember(rule, "clash_mode") || isFixedKind(rule)) {
    return false;
  }
  if (rule.outbound !== DIRECT_TAG || rule.ip_is_private === true) {
    return false;
  }
  const ruleSets = texts(rule.rule_set);
  return (
    namesCode(rule.geosite, "cn") ||
    namesCode(rule.geoip, "cn") ||
    ruleSets.includes(RULE_SET_GEOSITE_CN) ||
    ruleSets.includes(RULE_SET_GEOIP_CN)
  );
}

const GEO_MEMBERS = new Set(["geosite", "geoip", "rule_set"]);
/** Members that select no traffic by themselves. */
const NON_MATCHERS = new Set(["type", "mode", "invert", "action", "outbound", "clash_mode"]);

/** True when the rule has a member that selects traffic (a logical rule's `rules` count). */
export function selectsTraffic(rule: JsonObject): boolean {
  return Object.keys(rule).some((key) => !NON_MATCHERS.has(key));
}

/**
 * The rule with `geosite`/`geoip` "cn" expressed as `rule_set` entries (in the place of
 * the first of them) and the old `rule_set_ipcidr_match_source` renamed. Gives null for a
 * rule that cannot be expressed so: one matching on `source_geoip`, or one whose only
 * matchers named regions the client has no rule set for.
 */
export function withLocalRuleSets(rule: JsonObject): JsonObject | null {
  if (hasMember(rule, "source_geoip")) {
    return null;
  }
  if (Array.isArray(rule.rules)) {
    const nested: JsonObject[] = [];
    for (const item of rule.rules) {
      const converted = isJsonObject(item) ? withLocalRuleSets(item) : null;
      if (converted === null) {
        return null;
      }
      nested.push(converted);
    }
    rule = { ...rule, rules: nested };
  }
  const sets = texts(rule.rule_set);
  if (namesCode(rule.geosite, "cn")) {
    sets.push(RULE_SET_GEOSITE_CN);
  }
  if (namesCode(rule.geoip, "cn")) {
    sets.push(RULE_SET_GEOIP_CN);
  }
  const ruleSets = [...new Set(sets)];
  const entries: [string, Json][] = [];
  let placed = false;
  for (const [key, value] of Object.entries(rule)) {
    if (GEO_MEMBERS.has(key)) {
      if (!placed && ruleSets.length > 0) {
        entries.push(["rule_set", ruleSets]);
      }
      placed = true;
    } else if (key === "rule_set_ipcidr_match_source") {
      if (!hasMember(rule, "rule_set_ip_cidr_match_source")) {
        entries.push(["rule_set_ip_cidr_match_source", value]);
      }
    } else {
      entries.push([key, value]);
    }
  }
  const converted = Object.fromEntries<Json>(entries);
  return selectsTraffic(converted) ? converted : null;
}

/**
 * The rule, limited to one routing mode. A logical rule takes no matchers of its own (the
 * engine refuses a `clash_mode` member there), so the mode becomes one more condition inside
 * it: appended to a plain "and" rule, or wrapped around any other logical rule.
 */
export function inClashMode(rule: JsonObject, mode: string): JsonObject {
  if (rule.type !== "logical") {
    return { ...rule, clash_mode: mode };
  }
  const subRules = Array.isArray(rule.rules) ? rule.rules : [];
  if (rule.mode === "and" && rule.invert !== true) {
    return { ...rule, rules: [...subRules, { clash_mode: mode }] };
  }
  const inner: JsonObject = {};
  const wrapper: JsonObject = { type: "logical", mode: "and", rules: [{ clash_mode: mode }, inner] };
  for (const [key, value] of Object.entries(rule)) {
    if (key === "action" || key === "outbound") {
      wrapper[key] = value;
    } else {
      inner[key] = value;
    }
  }
  return wrapper;
}

/** The kept China-direct rules of a subscription's rule list, each limited to "Rule" mode. */
export function chinaDirectRules(rules: Json | undefined): JsonObject[] {
  if (!Array.isArray(rules)) {
    return [];
  }
  const kept: JsonObject[] = [];
  for (const rule of rules.filter(isChinaDirectRule)) {
    const converted = withLocalRuleSets(rule);
    if (converted !== null) {
      kept.push(inClashMode(converted, "Rule"));
    }
  }
  return kept;
}
