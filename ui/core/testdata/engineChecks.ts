// What the current engine would refuse in a built configuration, as far as the builder is
// responsible: members it no longer takes, ports it must not open, names that do not exist.

import { isJsonObject, objectElements, scalarText, type Json, type JsonObject } from "../json";

const LEGACY_RULE_ITEMS = ["geosite", "geoip", "source_geoip", "rule_set_ipcidr_match_source"];
const OLD_DNS_SERVER_MEMBERS = [
  "address",
  "address_resolver",
  "address_strategy",
  "address_fallback_delay",
  "strategy",
  "client_subnet",
  "domain_strategy",
];
const OLD_TUN_MEMBERS = [
  "inet4_address",
  "inet6_address",
  "inet4_route_address",
  "inet6_route_address",
  "inet4_route_exclude_address",
  "inet6_route_exclude_address",
  "gso",
];
// A logical rule takes only these (and the action's members); a matcher there is refused.
const LOGICAL_RULE_MEMBERS = new Set([
  "type",
  "mode",
  "rules",
  "invert",
  "action",
  "outbound",
  "server",
  "override_address",
  "override_port",
  "network_strategy",
  "fallback_delay",
  "udp_disable_domain_unmapping",
  "udp_connect",
  "udp_timeout",
  "tls_fragment",
  "tls_record_fragment",
  "sniffer",
  "timeout",
  "method",
  "no_drop",
  "strategy",
  "disable_cache",
  "rewrite_ttl",
  "client_subnet",
]);
const OLD_CLASH_API_MEMBERS = ["cache_file", "cache_id", "store_mode", "store_selected", "store_fakeip"];
// The REST interface as the client runs it: its own address, start mode and secret.
const CLASH_API_MEMBERS = new Set(["external_controller", "default_mode", "secret"]);

function walkRules(
  rules: Json | undefined,
  visit: (rule: JsonObject, path: string) => void,
  path: string,
): void {
  objectElements(rules).forEach((rule, i) => {
    visit(rule, `${path}[${i}]`);
    walkRules(rule.rules, visit, `${path}[${i}].rules`);
  });
}

/** Matchers on logical rules, which the engine refuses. */
function logicalRuleProblems(rules: Json | undefined, path: string, problems: string[]): void {
  walkRules(
    rules,
    (rule, at) => {
      if (rule.type !== "logical") return;
      for (const key of Object.keys(rule)) if (!LOGICAL_RULE_MEMBERS.has(key)) problems.push(`${at}.${key}`);
    },
    path,
  );
}

function texts(value: Json | undefined): string[] {
  return (Array.isArray(value) ? value : [value]).filter((v): v is string => typeof v === "string");
}

export interface EngineExpectations {
  controller: string;
  secret: string;
  tun: boolean;
}

/** Problems the engine would have with the configuration; empty when there are none. */
export function engineProblems(config: JsonObject, expected: EngineExpectations): string[] {
  const problems: string[] = [];
  const outbounds = objectElements(config.outbounds);
  const outboundTags = new Set(outbounds.map((o) => scalarText(o.tag)));

  const dns = isJsonObject(config.dns) ? config.dns : {};
  if ("fakeip" in dns) problems.push("dns.fakeip");
  const servers = objectElements(dns.servers);
  const serverTags = new Set(servers.map((s) => scalarText(s.tag)));
  servers.forEach((server, i) => {
    if (typeof server.type !== "string" || server.type === "" || server.type === "legacy")
      problems.push(`dns.servers[${i}] untyped`);
    for (const key of OLD_DNS_SERVER_MEMBERS) if (key in server) problems.push(`dns.servers[${i}].${key}`);
    if (server.detour !== undefined && !outboundTags.has(scalarText(server.detour)))
      problems.push(`dns.servers[${i}].detour unknown`);
    if (
      server.server_port !== undefined &&
      !(
        Number.isInteger(server.server_port) &&
        (server.server_port as number) > 0 &&
        (server.server_port as number) < 65536
      )
    )
      problems.push(`dns.servers[${i}].server_port`);
  });
  if (typeof dns.final === "string" && !serverTags.has(dns.final)) problems.push("dns.final unknown");
  walkRules(
    dns.rules,
    (rule, path) => {
      for (const key of [...LEGACY_RULE_ITEMS, "outbound"]) if (key in rule) problems.push(`${path}.${key}`);
      const server = rule.server;
      if (typeof server === "string" && server !== "local" && !serverTags.has(server))
        problems.push(`${path}.server unknown`);
    },
    "dns.rules",
  );

  const tagList = outbounds.map((o) => scalarText(o.tag)).filter((t) => t !== "");
  if (new Set(tagList).size !== tagList.length) problems.push("outbound tags repeat");
  const ruleSetTagList = objectElements(isJsonObject(config.route) ? config.route.rule_set : undefined)
    .map((r) => scalarText(r.tag))
    .filter((t) => t !== "");
  if (new Set(ruleSetTagList).size !== ruleSetTagList.length) problems.push("rule-set tags repeat");
  const proxyCount = outbounds.filter(
    (o) =>
      scalarText(o.tag).trim() !== "" &&
      !["selector", "urltest", "fallback", "loadbalance", "relay", "direct", "block", "dns"].includes(
        scalarText(o.type).toLowerCase(),
      ),
  ).length;
  outbounds.forEach((outbound, i) => {
    if (["dns", "block", "wireguard"].includes(scalarText(outbound.type)))
      problems.push(`outbounds[${i}] type ${scalarText(outbound.type)}`);
    if ("domain_strategy" in outbound) problems.push(`outbounds[${i}].domain_strategy`);
    if (outbound.type === "direct")
      for (const key of ["override_address", "override_port", "proxy_protocol", "detour"])
        if (key in outbound) problems.push(`outbounds[${i}].${key}`);
    // Without any proxy the builder makes no selector, and a group of that name is the
    // subscription's own.
    if (outbound.type === "selector" && outbound.tag === "proxy-selector" && proxyCount > 0) {
      const members = texts(outbound.outbounds);
      if (members.length === 0) problems.push(`outbounds[${i}] empty selector`);
      for (const member of members)
        if (!outboundTags.has(member)) problems.push(`outbounds[${i}] member ${member} unknown`);
      if (outbound.default !== undefined && !members.includes(scalarText(outbound.default)))
        problems.push(`outbounds[${i}].default not a member`);
    }
  });

  const route = isJsonObject(config.route) ? config.route : {};
  const ruleSetTags = new Set(objectElements(route.rule_set).map((r) => scalarText(r.tag)));
  walkRules(
    route.rules,
    (rule, path) => {
      for (const key of LEGACY_RULE_ITEMS) if (key in rule) problems.push(`${path}.${key}`);
      // A rule naming a missing outbound fails only its connections, but "direct" must exist.
      if (rule.outbound === "direct" && !outboundTags.has("direct"))
        problems.push(`${path}.outbound direct missing`);
      for (const tag of texts(rule.rule_set))
        if (!ruleSetTags.has(tag)) problems.push(`${path}.rule_set ${tag} unknown`);
    },
    "route.rules",
  );
  logicalRuleProblems(route.rules, "route.rules", problems);
  logicalRuleProblems(dns.rules, "dns.rules", problems);
  if (typeof route.final === "string" && !outboundTags.has(route.final)) problems.push("route.final unknown");
  if (route.default_domain_resolver === undefined) problems.push("route.default_domain_resolver missing");

  const allowed = expected.tun ? ["tun", "socks", "http"] : ["mixed", "socks", "http"];
  const inbounds = objectElements(config.inbounds);
  if (inbounds.length !== (Array.isArray(config.inbounds) ? config.inbounds.length : -1))
    problems.push("inbounds not all objects");
  inbounds.forEach((inbound, i) => {
    if (!allowed.includes(scalarText(inbound.type)))
      problems.push(`inbounds[${i}] type ${scalarText(inbound.type)}`);
    // The builder takes the old members off the TUN inbound it runs; other inbounds keep what
    // the subscription gave them.
    if (inbound.type === "tun")
      for (const key of OLD_TUN_MEMBERS) if (key in inbound) problems.push(`inbounds[${i}].${key}`);
    if (inbound.type !== "tun" && inbound.listen !== "127.0.0.1") problems.push(`inbounds[${i}].listen`);
  });
  const inboundTags = inbounds.map((i) => scalarText(i.tag)).filter((t) => t !== "");
  if (new Set(inboundTags).size !== inboundTags.length) problems.push("inbound tags repeat");
  const ports = inbounds
    .filter((i) => i.type !== "tun")
    .map((i) => i.listen_port)
    .filter((p) => p !== undefined);
  if (new Set(ports).size !== ports.length) problems.push("inbound ports repeat");

  // Nothing listens or reaches out that the client does not run itself.
  for (const key of ["endpoints", "services"]) if (key in config) problems.push(key);
  const experimental = isJsonObject(config.experimental) ? config.experimental : {};
  for (const key of Object.keys(experimental)) if (key !== "clash_api") problems.push(`experimental.${key}`);
  const api = isJsonObject(experimental.clash_api) ? experimental.clash_api : {};
  for (const key of OLD_CLASH_API_MEMBERS) if (key in api) problems.push(`clash_api.${key}`);
  for (const key of Object.keys(api))
    if (!CLASH_API_MEMBERS.has(key)) problems.push(`clash_api.${key} not the client's own`);
  if (api.external_controller !== expected.controller) problems.push("clash_api.external_controller");
  if (api.secret !== expected.secret) problems.push("clash_api.secret");
  if (api.default_mode !== "Rule" && api.default_mode !== "Global") problems.push("clash_api.default_mode");
  return problems;
}
