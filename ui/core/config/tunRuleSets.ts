// Rule sets in TUN mode. The engine then runs as root, and a rule set of type "local" names a
// file that it reads: a subscription could point it at any file of the machine. Only the
// client's own rule sets (in the engine's working directory) are read there.

import { isJsonObject, scalarText, type Json, type JsonObject } from "../json";
import { selectsTraffic } from "./chinaDirectRules";
import { localRuleSets } from "./constants";

const OWN_TAGS: ReadonlySet<string> = new Set(
  localRuleSets().map((definition) => scalarText(definition.tag)),
);

/** Removes the subscription's local rule sets (the client's own are put in place later) and
 * gives the tags it removed. */
export function dropSubscriptionLocalRuleSets(config: JsonObject): Set<string> {
  const dropped = new Set<string>();
  const route = config.route;
  if (!isJsonObject(route) || !Array.isArray(route.rule_set)) {
    return dropped;
  }
  route.rule_set = route.rule_set.filter((entry) => {
    if (!isJsonObject(entry) || entry.type !== "local") {
      return true;
    }
    const tag = scalarText(entry.tag);
    if (!OWN_TAGS.has(tag)) {
      dropped.add(tag);
    }
    return OWN_TAGS.has(tag);
  });
  return dropped;
}

/** The rule without the named rule sets (the same object when it names none of them), or null
 * when it would then select nothing; a logical rule goes whole when one of its rules goes. */
function withoutTags(rule: JsonObject, tags: ReadonlySet<string>): JsonObject | null {
  const out: JsonObject = { ...rule };
  let changed = false;
  if (Array.isArray(rule.rules)) {
    const nested: Json[] = [];
    for (const item of rule.rules) {
      const kept = isJsonObject(item) ? withoutTags(item, tags) : item;
      if (kept === null) {
        return null;
      }
      changed ||= kept !== item;
      nested.push(kept);
    }
    out.rules = nested;
  }
  if (rule.rule_set !== undefined) {
    const names: Json[] = Array.isArray(rule.rule_set) ? rule.rule_set : [rule.rule_set];
    const left = names.filter((name) => !(typeof name === "string" && tags.has(name)));
    if (left.length < names.length) {
      changed = true;
      if (left.length === 0) {
        delete out.rule_set;
      } else {
        out.rule_set = left;
      }
    }
  }
  if (!changed) {
    return rule;
  }
  return selectsTraffic(out) ? out : null;
}

/** Removes every reference to the tags from the route rules; a rule that named only them goes. */
export function dropRuleSetReferences(config: JsonObject, tags: ReadonlySet<string>): void {
  const route = config.route;
  if (tags.size === 0 || !isJsonObject(route) || !Array.isArray(route.rules)) {
    return;
  }
  route.rules = route.rules.flatMap((rule): Json[] => {
    if (!isJsonObject(rule)) {
      return [rule];
    }
    const kept = withoutTags(rule, tags);
    return kept === null ? [] : [kept];
  });
}
