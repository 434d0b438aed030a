// DNS servers of the old address form ({"address": "tls://8.8.8.8", ...}) become typed
// servers ({"type": "tls", "server": "8.8.8.8", ...}); the current engine refuses the old form.

import {
  hasMember,
  isJsonObject,
  objectElements,
  scalarText,
  stringMember,
  type Json,
  type JsonObject,
} from "../json";

type ConvertedServer = JsonObject & { type: string };

/** The element is in the old form: no `type`, or an empty or "legacy" one. */
function isLegacyServer(server: JsonObject): boolean {
  const type = server.type;
  return type === undefined || type === null || type === "" || type === "legacy";
}

function parsePort(text: string): number | undefined {
  if (!/^\d{1,5}$/u.test(text)) {
    return undefined;
  }
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : undefined;
}

function stripBrackets(host: string): string {
  return host.startsWith("[") && host.endsWith("]") ? host.slice(1, -1) : host;
}

/** "host", "host:port", "[v6]:port" or a bare IPv6 address, cut at its first "/". */
function hostPortServer(type: string, text: string): ConvertedServer | null {
  const rest = text.split("/", 1)[0]!;
  let server: string;
  let port: number | undefined;
  if (rest.startsWith("[") && rest.includes("]")) {
    const close = rest.indexOf("]");
    server = rest.slice(1, close);
    const after = rest.slice(close + 1);
    port = after.startsWith(":") ? parsePort(after.slice(1)) : undefined;
  } else if (rest.indexOf(":") !== rest.lastIndexOf(":")) {
    // More than one colon and no brackets: an IPv6 address without a port.
    server = rest;
  } else {
    const colon = rest.lastIndexOf(":");
    if (colon > 0) {
      server = rest.slice(0, colon);
      port = parsePort(rest.slice(colon + 1));
    } else {
      server = rest;
    }
  }
  if (server === "") {
    return null;
  }
  const converted: ConvertedServer = { type, server };
  if (port !== undefined) {
    converted.server_port = port;
  }
  return converted;
}

/** "https://host[:port][/path]" and "h3://..."; the path is kept unless it is the default. */
function urlServer(type: string, address: string): ConvertedServer {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { type, server: address };
  }
  const converted: ConvertedServer = { type, server: stripBrackets(url.hostname) };
  if (url.port !== "") {
    converted.server_port = Number(url.port);
  }
  const path = url.pathname === "" ? "/" : url.pathname;
  if (path !== "/dns-query") {
    converted.path = path;
  }
  return converted;
}

function startsWithScheme(address: string, scheme: string): boolean {
  return address.slice(0, scheme.length).toLowerCase() === scheme;
}

/** The typed form of an old address, or null when it stands for no server. */
function convertAddress(address: string, legacyFakeip: JsonObject | null): ConvertedServer | null {
  const text = address.trim();
  if (startsWithScheme(text, "https://")) {
    return urlServer("https", text);
  }
  if (startsWithScheme(text, "h3://")) {
    return urlServer("h3", text);
  }
  for (const type of ["tls", "quic", "tcp", "udp"]) {
    if (startsWithScheme(text, `${type}://`)) {
      return hostPortServer(type, text.slice(type.length + 3));
    }
  }
  if (startsWithScheme(text, "dhcp://")) {
    const iface = text.slice("dhcp://".length).trim();
    // "auto" (or nothing) meant the default interface, which is what no `interface` means now.
    return iface === "" || iface === "auto" ? { type: "dhcp" } : { type: "dhcp", interface: iface };
  }
  if (startsWithScheme(text, "rcode://") || text === "") {
    return null;
  }
  if (text === "local" || text === "localhost") {
    return { type: "local" };
  }
  if (text === "fakeip") {
    const fakeip: ConvertedServer = { type: "fakeip" };
    for (const range of ["inet4_range", "inet6_range"]) {
      const value = legacyFakeip?.[range];
      if (typeof value === "string" && value !== "") {
        fakeip[range] = value;
      }
    }
    return fakeip;
  }
  return hostPortServer("udp", text);
}

/** The old `address_resolver` (with `address_strategy`) as a `domain_resolver`. */
function resolverFromAddressMembers(old: JsonObject): Json | undefined {
  const resolver = stringMember(old, "address_resolver").trim();
  if (resolver === "") {
    return undefined;
  }
  const strategy = stringMember(old, "address_strategy").trim();
  return strategy === "" ? resolver : { server: resolver, strategy };
}

/** Tags that DNS rules send queries to. */
function serversNamedByRules(dns: JsonObject): Set<string> {
  return new Set(
    objectElements(dns.rules)
      .map((rule) => rule.server)
      .filter((server): server is string => typeof server === "string"),
  );
}

function convertServer(old: JsonObject, namedByRules: Set<string>, legacyFakeip: JsonObject | null) {
  let converted = convertAddress(scalarText(old.address), legacyFakeip);
  const tag = scalarText(old.tag);
  if (converted === null && tag !== "" && namedByRules.has(tag)) {
    // A rule still sends queries here (an rcode server, say): answer them from nowhere.
    converted = { type: "udp", server: "127.0.0.1" };
  }
  if (converted === null) {
    return null;
  }
  for (const key of ["detour", "tag"]) {
    if (hasMember(old, key)) {
      converted[key] = old[key]!;
    }
  }
  // Typed servers take no `strategy` or `client_subnet`; the resolver moves to `domain_resolver`.
  const resolver = hasMember(old, "domain_resolver") ? old.domain_resolver : resolverFromAddressMembers(old);
  if (resolver !== undefined) {
    converted.domain_resolver = resolver;
  }
  return converted;
}

/**
 * Rebuilds `dns.servers`: non-objects are dropped, typed servers stay, old-form servers
 * are converted (or removed when they stand for no server). Also drops the old
 * `dns.fakeip` block, whose ranges move into the converted fakeip server.
 */
export function migrateDnsServers(dns: JsonObject): void {
  const legacyFakeip = isJsonObject(dns.fakeip) ? dns.fakeip : null;
  if (Array.isArray(dns.servers)) {
    const namedByRules = serversNamedByRules(dns);
    const servers: JsonObject[] = [];
    for (const element of dns.servers) {
      if (!isJsonObject(element)) {
        continue;
      }
      if (!isLegacyServer(element)) {
        if (typeof element.type === "string") {
          // The deprecated dial member stops the current engine; the global strategy applies.
          delete element.domain_strategy;
          servers.push(element);
        }
        continue;
      }
      const converted = convertServer(element, namedByRules, legacyFakeip);
      if (converted !== null) {
        servers.push(converted);
      }
    }
    dns.servers = servers;
  }
  delete dns.fakeip;
}
