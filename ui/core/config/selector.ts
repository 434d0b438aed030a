// The one selector group that replaces the subscription's own groups and holds every proxy.

import { isJsonObject, objectElements, scalarText, type Json, type JsonObject } from "../json";
import { selectorNameMatch } from "../lines/names";
import { isGroupOutbound, outboundTag } from "../lines/outbounds";
import { NON_MEMBER_TYPES, SELECTOR_TAG } from "./constants";

function isSelectorOrUrltest(outbound: JsonObject): boolean {
  const type = scalarText(outbound.type).toLowerCase();
  return type === "selector" || type === "urltest";
}

/**
 * The member the selector starts on: the first plain outbound whose tag matches the
 * wanted tag, else the first matching name listed in a selector or urltest group, else
 * the wanted tag itself.
 */
export function resolveSelectorDefault(outbounds: JsonObject[], wantedTag: string): string {
  const direct = outbounds.find(
    (o) => !isSelectorOrUrltest(o) && selectorNameMatch(outboundTag(o), wantedTag),
  );
  if (direct) {
    return outboundTag(direct);
  }
  for (const group of outbounds.filter(isSelectorOrUrltest)) {
    const members: Json[] = Array.isArray(group.outbounds) ? group.outbounds : [];
    const named = members.find(
      (member): member is string => typeof member === "string" && selectorNameMatch(member, wantedTag),
    );
    if (named !== undefined) {
      return named;
    }
  }
  return wantedTag.trim();
}

function isMember(outbound: JsonObject): boolean {
  return (
    outboundTag(outbound).trim() !== "" && !NON_MEMBER_TYPES.has(scalarText(outbound.type).toLowerCase())
  );
}

/**
 * Replaces every group of the configuration by one selector "proxy-selector" listing all
 * proxies, starting on the one that matches `tag`. Gives the selector's tag, or null
 * (configuration unchanged) when there is no proxy to select.
 */
export function buildProxySelector(config: JsonObject, tag: string): string | null {
  if (!Array.isArray(config.outbounds) || tag.trim() === "") {
    return null;
  }
  const all = objectElements(config.outbounds);
  const defaultMember = resolveSelectorDefault(all, tag);
  // An outbound of the subscription under the selector's own tag would clash with it.
  const remaining = all.filter(
    (outbound) => !isGroupOutbound(outbound) && outboundTag(outbound) !== SELECTOR_TAG,
  );
  const members = remaining.filter(isMember).map(outboundTag);
  if (members.length === 0) {
    return null;
  }
  const selector: JsonObject = {
    type: "selector",
    tag: SELECTOR_TAG,
    outbounds: members,
    default: members.includes(defaultMember) ? defaultMember : members[0]!,
    interrupt_exist_connections: true,
  };
  config.outbounds = [...remaining, selector];
  redirectRuleSetDownloads(config, new Set(remaining.map((o) => outboundTag(o).trim())));
  return SELECTOR_TAG;
}

/** Remote rule sets downloaded through an outbound that is gone now go through the selector. */
function redirectRuleSetDownloads(config: JsonObject, remainingTags: Set<string>): void {
  const route = config.route;
  if (!isJsonObject(route)) {
    return;
  }
  for (const ruleSet of objectElements(route.rule_set)) {
    if (ruleSet.type !== "remote") {
      continue;
    }
    const detour = scalarText(ruleSet.download_detour).trim();
    if (detour !== "" && !remainingTags.has(detour) && detour !== SELECTOR_TAG) {
      ruleSet.download_detour = SELECTOR_TAG;
    }
  }
}
