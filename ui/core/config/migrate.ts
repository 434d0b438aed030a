// Stage 1: brings a subscription written for an older engine to the current format.

import {
  deleteMembers,
  ensureObject,
  isJsonObject,
  objectElements,
  parseConfigObject,
  writeConfigText,
  type JsonObject,
} from "../json";
import { removeLegacyClashApiMembers } from "./clashApi";
import { migrateDnsServers } from "./dnsServerMigration";
import { fallbackDnsServer, moveOutboundDnsRules } from "./dnsRuleResolvers";
import {
  dropRepeatedTags,
  dropUnusedOutbounds,
  migrateDomainStrategy,
  removeHttp3Alpn,
  removeRemovedOutboundMembers,
  topLevelOutbounds,
} from "./outboundMigration";

const INBOUND_SNIFF_MEMBERS = [
  "sniff",
  "sniff_override_destination",
  "sniff_timeout",
  "domain_strategy",
  "destination_override",
];

/** `route.default_domain_resolver`: the fallback server preferring IPv4, unless the subscription set one. */
function applyDefaultDomainResolver(config: JsonObject, fallbackServer: string): void {
  const route = ensureObject(config, "route");
  const current = route.default_domain_resolver;
  if (typeof current === "string") {
    return;
  }
  if (isJsonObject(current)) {
    if (current.strategy === undefined || current.strategy === null) {
      current.strategy = "prefer_ipv4";
    }
    return;
  }
  route.default_domain_resolver = { server: fallbackServer, strategy: "prefer_ipv4" };
}

/** The engine logs at debug level into "box.log" in its working directory, with timestamps. */
function applyLog(config: JsonObject): void {
  const log = ensureObject(config, "log");
  log.level = "debug";
  log.output = "box.log";
  log.timestamp = true;
}

/**
 * The server that resolved outbound server names in the old engine: the default resolver
 * that the DNS rules named, else the fallback server.
 */
function outboundResolverServer(config: JsonObject, fallbackServer: string): string {
  const route = config.route;
  const current = isJsonObject(route) ? route.default_domain_resolver : undefined;
  const server = isJsonObject(current) ? current.server : current;
  return typeof server === "string" && server.trim() !== "" ? server : fallbackServer;
}

/** Migrates a parsed configuration in place. */
export function migrateSubscriptionTree(config: JsonObject): void {
  const dns = config.dns;
  if (isJsonObject(dns)) {
    migrateDnsServers(dns);
    dns.strategy = "ipv4_only";
  }
  moveOutboundDnsRules(config);
  const fallbackServer = fallbackDnsServer(config);
  migrateDomainStrategy(topLevelOutbounds(config), outboundResolverServer(config, fallbackServer));
  for (const inbound of objectElements(config.inbounds)) {
    deleteMembers(inbound, INBOUND_SNIFF_MEMBERS);
  }
  applyDefaultDomainResolver(config, fallbackServer);
  if (Array.isArray(config.outbounds)) {
    config.outbounds = dropRepeatedTags(dropUnusedOutbounds(config.outbounds));
  }
  applyLog(config);
  const outbounds = topLevelOutbounds(config);
  removeHttp3Alpn(outbounds);
  removeRemovedOutboundMembers(outbounds);
  removeLegacyClashApiMembers(config);
}

/**
 * Brings a configuration text to the current engine format: typed DNS servers, domain
 * resolvers instead of outbound DNS rules and domain strategies, no blocking or DNS
 * outbounds, the client's log settings, no HTTP/3 ALPN outside QUIC.
 * Throws the parser's SyntaxError for text that is not a JSON object.
 */
export function migrateSubscriptionConfig(text: string): string {
  const config = parseConfigObject(text);
  migrateSubscriptionTree(config);
  return writeConfigText(config);
}
