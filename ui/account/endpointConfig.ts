// Reading endpoint addresses: the IPv4 rule, the remote endpoint configuration file
// ("config.json" on the mirrors) and the stored address list.

import { isDottedIpv4 } from "../core/config/directList";

/** Exactly four "."-separated parts, each a whole number from 0 to 255. */
export const isIpv4Address: (text: string) => boolean = isDottedIpv4;

function toText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  return "";
}

/**
 * The IPv4 addresses of a mirror file, in file order. A comma before a closing "]" is
 * tolerated. Throws the JSON parser's error for a body that is not JSON; a file without an
 * "api" array yields no address.
 */
export function parseEndpointConfig(body: string): string[] {
  const text = body.trim().replace(/,\s*\]/g, "]");
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    return [];
  }
  const api = (parsed as Record<string, unknown>).api;
  if (!Array.isArray(api)) {
    return [];
  }
  return api.map((entry) => toText(entry).trim()).filter(isIpv4Address);
}

/** The stored list ("a,b,c"): split at ",", trimmed, valid IPv4 addresses only. */
export function parseStoredIpList(text: string): string[] {
  return text
    .split(",")
    .map((entry) => entry.trim())
    .filter(isIpv4Address);
}
