// Stage 2: the selector, the routing policy with its "Global" and "Rule" modes, and DNS.

import { buildSettings } from "../buildSettings";
import {
  ensureArray,
  ensureObject,
  objectElements,
  parseConfigObject,
  writeConfigText,
  type JsonObject,
} from "../json";
import { outboundTag } from "../lines/outbounds";
import { DIRECT_TAG } from "./constants";
import type { DirectList } from "./directList";
import { applyDnsPolicy } from "./dnsPolicy";
import { buildRouteRules, placeLocalRuleSets } from "./routeRules";
import { buildProxySelector } from "./selector";

export interface RoutingModeOptions {
  /** Global mode when true, smart ("Rule") mode when false. */
  clashGlobal: boolean;
  /** The tag of the selected line's outbound. */
  tag: string;
  directList: DirectList;
  /** TLS server name of the public resolver. */
  publicResolverTlsName: string;
}

function hasOutbound(config: JsonObject, tag: string): boolean {
  return objectElements(config.outbounds).some((o) => outboundTag(o) === tag);
}

/** Rules route to "direct"; a subscription without it gets a plain one (never a selector member). */
function ensureDirectOutbound(config: JsonObject): void {
  const outbounds = ensureArray(config, "outbounds");
  if (!hasOutbound(config, DIRECT_TAG)) {
    outbounds.push({ type: "direct", tag: DIRECT_TAG });
  }
}

/** Applies stage 2 to a parsed configuration in place. */
export function applyRoutingModeTree(config: JsonObject, options: RoutingModeOptions): void {
  const route = ensureObject(config, "route");
  const selector = buildProxySelector(config, options.tag);
  if (selector !== null) {
    route.final = selector;
  } else if (typeof route.final === "string" && !hasOutbound(config, route.final)) {
    // Without a selector the subscription's own final stays, unless it names an outbound
    // that is gone (a blocking one, say): the engine would not start.
    delete route.final;
  }
  ensureDirectOutbound(config);
  placeLocalRuleSets(ensureArray(route, "rule_set"));
  route.rules = buildRouteRules(route.rules, options.directList);
  applyDnsPolicy(config, options.directList, selector !== null, options.publicResolverTlsName);
  const clashApi = ensureObject(ensureObject(config, "experimental"), "clash_api");
  clashApi.default_mode = options.clashGlobal ? "Global" : "Rule";
}

/** Stage 2 on a configuration text. */
export function applyRoutingMode(
  text: string,
  clashGlobal: boolean,
  tag: string,
  directList: DirectList,
  publicResolverTlsName: string = buildSettings.publicResolverTlsName,
): string {
  const config = parseConfigObject(text);
  applyRoutingModeTree(config, { clashGlobal, tag, directList, publicResolverTlsName });
  return writeConfigText(config);
}
