// Stage 3: the client's own local inbounds (and nothing else), and the REST interface.

import {
  deleteMembers,
  ensureArray,
  isJsonObject,
  parseConfigObject,
  scalarText,
  writeConfigText,
  type Json,
  type JsonObject,
} from "../json";
import { applyClashApiAccess, clashApiPort } from "./clashApi";
import { LOCAL_INBOUNDS, LOOPBACK, TUN_ADDRESS, TUN_INTERFACE_NAME, TUN_ROUTE_ADDRESS } from "./constants";
import { webViewPlatform, type Platform } from "./platform";
import { removeUncontrolledFeatures } from "./uncontrolledFeatures";

type LocalType = keyof typeof LOCAL_INBOUNDS;

/** Inbound members the current engine refuses (the PROXY protocol was removed). */
const REMOVED_INBOUND_MEMBERS = ["proxy_protocol", "proxy_protocol_accept_no_header"];

type TunCase = "off" | "macos" | "linux" | "windows";

function tunCase(tunMode: boolean, platform: Platform): TunCase {
  return tunMode && platform !== "other" ? platform : "off";
}

function defaultLocalInbound(type: LocalType): JsonObject {
  const { tag, port } = LOCAL_INBOUNDS[type];
  return { type, tag, listen: LOOPBACK, listen_port: port };
}

/** The subscription's inbound of the type, made to listen on the client's loopback port. */
function claimLocalInbound(inbound: JsonObject, type: LocalType): void {
  const { tag, port } = LOCAL_INBOUNDS[type];
  inbound.listen = LOOPBACK;
  inbound.listen_port = port;
  if (typeof inbound.tag !== "string" || inbound.tag.trim() === "") {
    inbound.tag = tag;
  }
}

/** The TUN members the client sets, in order, per platform. */
function tunMembers(platformCase: Exclude<TunCase, "off">): [string, Json][] {
  const members: [string, Json][] = [];
  if (platformCase !== "macos") {
    members.push(["interface_name", TUN_INTERFACE_NAME]);
  }
  members.push(["stack", "system"], ["auto_route", true]);
  if (platformCase === "linux") {
    members.push(["auto_redirect", true]);
  }
  members.push(
    ["strict_route", true],
    ["address", [...TUN_ADDRESS]],
    ["route_address", [...TUN_ROUTE_ADDRESS]],
  );
  return members;
}

/**
 * Keeps the first inbound of each type the client runs (mixed, SOCKS, HTTP, and TUN in
 * TUN mode) and drops every other: they would open ports the client does not control.
 */
function clientInbounds(inbounds: Json[], types: ReadonlySet<string>): JsonObject[] {
  const seen = new Set<string>();
  const kept: JsonObject[] = [];
  for (const inbound of inbounds) {
    if (isJsonObject(inbound) && typeof inbound.type === "string" && types.has(inbound.type)) {
      if (!seen.has(inbound.type)) {
        seen.add(inbound.type);
        deleteMembers(inbound, REMOVED_INBOUND_MEMBERS);
        kept.push(inbound);
      }
    }
  }
  return kept;
}

/**
 * The inbound reduced to its type and tag. In TUN mode the engine runs as root: a member of
 * the subscription's own (a TUN inbound's routes left out of the tunnel, uid filters, an HTTP
 * proxy the system is pointed at, rule sets it names, a certificate file an HTTP inbound reads)
 * would be set up with root's rights, so only the client's own settings are kept.
 */
function typeAndTag(inbound: JsonObject): JsonObject {
  const kept: JsonObject = { type: scalarText(inbound.type) };
  if (typeof inbound.tag === "string" && inbound.tag.trim() !== "") {
    kept.tag = inbound.tag;
  }
  return kept;
}

/** Applies the local inbounds for the TUN flag and platform to a parsed configuration. */
export function applyLocalInbounds(config: JsonObject, tunMode: boolean, platform: Platform): void {
  const platformCase = tunCase(tunMode, platform);
  const front = platformCase === "off" ? "mixed" : "tun";
  let inbounds = clientInbounds(ensureArray(config, "inbounds"), new Set([front, "socks", "http"]));
  if (platformCase !== "off") {
    inbounds = inbounds.map(typeAndTag);
  }
  const existing = inbounds.find((inbound) => inbound.type === front);
  if (platformCase === "off") {
    if (existing) {
      claimLocalInbound(existing, "mixed");
    } else {
      inbounds.unshift(defaultLocalInbound("mixed"));
    }
  } else if (existing) {
    for (const [key, value] of tunMembers(platformCase)) {
      existing[key] = value;
    }
  } else {
    inbounds.unshift(Object.fromEntries<Json>([["type", "tun"], ...tunMembers(platformCase)]));
  }
  for (const type of ["socks", "http"] as const) {
    const inbound = inbounds.find((candidate) => candidate.type === type);
    if (inbound) {
      claimLocalInbound(inbound, type);
    } else {
      inbounds.push(defaultLocalInbound(type));
    }
  }
  keepTagsApart(inbounds);
  config.inbounds = inbounds;
}

const OWN_TAGS: Readonly<Record<string, string>> = {
  mixed: LOCAL_INBOUNDS.mixed.tag,
  socks: LOCAL_INBOUNDS.socks.tag,
  http: LOCAL_INBOUNDS.http.tag,
  tun: "tun-in",
};

/** The engine refuses an inbound tag named twice: when the subscription's tags collide, every
 * tagged inbound takes the client's own tag for its type (those are distinct). */
function keepTagsApart(inbounds: JsonObject[]): void {
  const tags = inbounds.map((inbound) => scalarText(inbound.tag)).filter((tag) => tag !== "");
  if (new Set(tags).size === tags.length) {
    return;
  }
  for (const inbound of inbounds) {
    const own = OWN_TAGS[scalarText(inbound.type)];
    if (own !== undefined && scalarText(inbound.tag) !== "") {
      inbound.tag = own;
    }
  }
}

export interface InboundOptions {
  /** The REST interface's secret for this engine run. */
  clashApiSecret: string;
  platform?: Platform;
}

/** Stage 3 on a parsed configuration: local inbounds, no listener or service of the
 * subscription's own, then the REST interface's address, mode and secret. */
export function applyInboundsTree(config: JsonObject, tunMode: boolean, options: InboundOptions): void {
  const platform = options.platform ?? webViewPlatform();
  applyLocalInbounds(config, tunMode, platform);
  removeUncontrolledFeatures(config);
  applyClashApiAccess(config, clashApiPort(tunMode, platform), options.clashApiSecret);
}

/** Stage 3 on a configuration text. */
export function applyInbounds(text: string, tunMode: boolean, options: InboundOptions): string {
  const config = parseConfigObject(text);
  applyInboundsTree(config, tunMode, options);
  return writeConfigText(config);
}
