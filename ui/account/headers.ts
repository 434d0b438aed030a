// The header sets of account calls.

import { webViewPlatform } from "../core/config/platform";

/** The client's User-Agent: "veyramac/…" on a Mac, "veyra/…" elsewhere. */
export function clientUserAgent(): string {
  const product = webViewPlatform() === "macos" ? "veyramac" : "veyra";
  return `${product}/1.0.0 (Board; sing-box sidecar; language zh_CN)`;
}

/** Accept and Content-Type JSON, and the client's User-Agent. */
export function jsonHeaders(): Record<string, string> {
  return {
    Accept: "application/json",
    "Content-Type": "application/json",
    "User-Agent": clientUserAgent(),
  };
}

/** `jsonHeaders` plus "Authorization" carrying the session's auth data as it is (no scheme word added). */
export function authHeaders(authData: string): Record<string, string> {
  return { ...jsonHeaders(), Authorization: authData };
}
