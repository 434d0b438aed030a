// Parts of a subscription that would open doors the client does not control: listeners and
// tunnels outside the client's own inbounds, a web UI served (and downloaded) by the REST
// interface, other management APIs, files written where the subscription says.

import { isJsonObject, type JsonObject } from "../json";

/**
 * Top-level members the client never runs: `endpoints` (WireGuard and Tailscale interfaces,
 * which listen and route on their own) and `services` (DNS, DERP and management servers).
 */
const UNCONTROLLED_TOP_LEVEL = ["endpoints", "services"] as const;

/** The only `experimental` member the client runs: its own REST interface. */
const KEPT_EXPERIMENTAL = "clash_api";

/**
 * Removes `endpoints` and `services`, and every `experimental` member other than `clash_api`
 * (`v2ray_api` listens on its own address, `cache_file` writes a file at the path it names,
 * `debug` can open a profiling listener). The REST interface itself is rebuilt from an
 * allow-list by `applyClashApiAccess`.
 */
export function removeUncontrolledFeatures(config: JsonObject): void {
  for (const key of UNCONTROLLED_TOP_LEVEL) {
    delete config[key];
  }
  const experimental = config.experimental;
  if (experimental === undefined) {
    return;
  }
  if (!isJsonObject(experimental)) {
    delete config.experimental;
    return;
  }
  for (const key of Object.keys(experimental)) {
    if (key !== KEPT_EXPERIMENTAL) {
      delete experimental[key];
    }
  }
}

/** Tags of the subscription's `endpoints` (a line may name one; the client does not run them). */
export function endpointTags(config: JsonObject): string[] {
  const endpoints = config.endpoints;
  if (!Array.isArray(endpoints)) {
    return [];
  }
  return endpoints.filter(isJsonObject).flatMap((e) => (typeof e.tag === "string" ? [e.tag] : []));
}
