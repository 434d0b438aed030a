// The engine's Clash-compatible REST interface: where it listens and who may use it.

import { deleteMembers, ensureObject, isJsonObject, type JsonObject } from "../json";
import { CLASH_API_PORT, CLASH_API_PORT_TUN, LOOPBACK } from "./constants";
import { webViewPlatform, type Platform } from "./platform";

/** The REST port of an engine run: 9091 in TUN mode on macOS and Linux, else 9090. */
export function clashApiPort(tunMode: boolean, platform: Platform = webViewPlatform()): number {
  return tunMode && (platform === "macos" || platform === "linux") ? CLASH_API_PORT_TUN : CLASH_API_PORT;
}

/** `external_controller` for a port: always the loopback address. */
export function clashApiController(port: number): string {
  return `${LOOPBACK}:${port}`;
}

/** Members of the old Clash API form that the current engine refuses to start with. */
const LEGACY_MEMBERS = ["cache_file", "cache_id", "store_mode", "store_selected", "store_fakeip"];

/** Removes the old cache members from `experimental.clash_api`. */
export function removeLegacyClashApiMembers(config: JsonObject): void {
  const experimental = config.experimental;
  if (isJsonObject(experimental) && isJsonObject(experimental.clash_api)) {
    deleteMembers(experimental.clash_api, LEGACY_MEMBERS);
  }
}

// Visible ASCII only: the secret travels in an Authorization header and a query parameter.
const SECRET_FORM = /^[\x21-\x7e]{16,}$/u;

/** True for a secret the REST interface can be given. */
export function isValidClashApiSecret(secret: string): boolean {
  return SECRET_FORM.test(secret);
}

/**
 * A new secret for one engine run: 32 random bytes as hex. Any web page can reach the
 * engine's loopback port (it allows every origin), so each start gets a fresh secret.
 */
export function generateClashApiSecret(): string {
  const bytes = new Uint8Array(32);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Modes the REST interface may start in (stage 2 sets one of them). */
const CLASH_MODES: ReadonlySet<string> = new Set(["Global", "Rule"]);

/**
 * Builds the REST interface from an allow-list: the client's own loopback address and port,
 * the start mode, and the given secret, in this order. Everything else the subscription put
 * there goes: `external_ui` would have the engine serve (and `external_ui_download_url`
 * download) a web UI on the REST port, `access_control_allow_*` would widen who may call it.
 */
export function applyClashApiAccess(config: JsonObject, port: number, secret: string): void {
  if (!isValidClashApiSecret(secret)) {
    throw new Error("the REST interface secret must be at least 16 visible ASCII characters");
  }
  const experimental = ensureObject(config, "experimental");
  const previous = isJsonObject(experimental.clash_api) ? experimental.clash_api : {};
  const api: JsonObject = { external_controller: clashApiController(port) };
  if (typeof previous.default_mode === "string" && CLASH_MODES.has(previous.default_mode)) {
    api.default_mode = previous.default_mode;
  }
  api.secret = secret;
  experimental.clash_api = api;
}
