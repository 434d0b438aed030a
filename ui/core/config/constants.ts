// Fixed values of every configuration the client builds for the engine.

import type { JsonObject } from "../json";

export const SELECTOR_TAG = "proxy-selector";
export const DIRECT_TAG = "direct";

/** Outbound types that are never members of the selector. */
export const NON_MEMBER_TYPES: ReadonlySet<string> = new Set(["direct", "block", "dns"]);

/** Public resolvers inside China: DNS servers at these addresses are never sent through the proxy. */
export const DOMESTIC_DNS_SET: ReadonlySet<string> = new Set([
  "223.5.5.5",
  "223.6.6.6",
  "119.29.29.29",
  "119.28.28.28",
  "180.76.76.76",
  "114.114.114.114",
]);

export const ENCRYPTED_DNS_TYPES: ReadonlySet<string> = new Set(["https", "tls", "quic", "h3"]);

export const LOOPBACK = "127.0.0.1";
export const MIXED_PORT = 15490;
export const SOCKS_PORT = 33210;
export const HTTP_PORT = 33211;
export const CLASH_API_PORT = 9090;
export const CLASH_API_PORT_TUN = 9091;

/** The client's local inbounds by type: the tag and port each gets. */
export const LOCAL_INBOUNDS = {
  mixed: { tag: "mixed-in", port: MIXED_PORT },
  socks: { tag: "socks-in", port: SOCKS_PORT },
  http: { tag: "http-in", port: HTTP_PORT },
} as const;

export const TUN_INTERFACE_NAME = "ORVYNJS-TUN";
export const TUN_ADDRESS = ["172.19.0.1/30"];
export const TUN_ROUTE_ADDRESS = ["0.0.0.0/1", "128.0.0.0/1"];

export const REMOTE_DNS_TAG = "remote";
export const LOCAL_DNS_TAG = "local";

/** The DNS server every built configuration holds under the tag "remote". */
export function remoteDnsServer(tlsServerName: string): JsonObject {
  return {
    type: "https",
    server: "8.8.8.8",
    server_port: 443,
    path: "/dns-query",
    tls: { enabled: true, server_name: tlsServerName },
    tag: REMOTE_DNS_TAG,
  };
}

export const RULE_SET_GEOSITE_CN = "geosite-cn";
export const RULE_SET_GEOIP_CN = "geoip-cn";
export const RULE_SET_GEOSITE_NOT_CN = "geosite-geolocation-!cn";

/** The rule sets the client ships; their files live in the engine's working directory. */
export function localRuleSets(): JsonObject[] {
  return [RULE_SET_GEOSITE_CN, RULE_SET_GEOIP_CN, RULE_SET_GEOSITE_NOT_CN].map((tag) => ({
    type: "local",
    tag,
    format: "binary",
    path: `${tag}.srs`,
  }));
}
