// Opens an outside address: inside the host with the system's default browser (the host's opener
// facility), in a plain browser in a new tab that gets neither an opener nor a referrer.
//
// What may be opened depends on where the address came from. An address from the account
// service (an update download, a payment page, a link in a notice) opens only as a web address:
// the service, or whoever sits between it and the user, must not be able to hand the system
// opener a file, another program's scheme or a mail with an attachment. The app's own links may
// also be "mailto:" (without a query part, which could add recipients or attach files) and "tel:".
import { invokeRaw, isInsideHost } from "../host/bridge";

/** Where an address came from: the account service's answers, or the app's own text. */
export type ExternalUrlSource = "service" | "app";

const WEB_SCHEMES: ReadonlySet<string> = new Set(["http:", "https:"]);

/** Blanks and control characters never belong in an address handed to another program. */
function hasUnsafeCharacter(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c <= 0x20 || (c >= 0x7f && c <= 0x9f)) {
      return true;
    }
  }
  return false;
}

/**
 * The address to open, or null when it must not be opened from that source. The address is
 * trimmed first; web addresses are given in their normalised form.
 */
export function openableExternalUrl(address: string, source: ExternalUrlSource): string | null {
  const text = address.trim();
  if (text === "" || hasUnsafeCharacter(text)) {
    return null;
  }
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (WEB_SCHEMES.has(url.protocol)) {
    return url.hostname === "" ? null : url.href;
  }
  if (source !== "app") {
    return null;
  }
  if (url.protocol === "mailto:") {
    return url.pathname !== "" && !text.includes("?") ? text : null;
  }
  if (url.protocol === "tel:") {
    return url.pathname !== "" ? text : null;
  }
  return null;
}

/**
 * Opens the address in the system's browser (or mail or phone program for the app's own links).
 * An empty address, one that the source may not open, and a failing opener do nothing and
 * report nothing. Without a source the address counts as the account service's.
 */
export async function openExternalUrl(address: string, source: ExternalUrlSource = "service"): Promise<void> {
  await tryOpenExternalUrl(address, source);
}

/**
 * `openExternalUrl` for callers that must tell the user when nothing opened (a payment page):
 * false for an address that may not be opened and for an opener that failed. In a plain browser
 * a new tab without an opener cannot be checked, and counts as opened.
 */
export async function tryOpenExternalUrl(
  address: string,
  source: ExternalUrlSource = "service",
): Promise<boolean> {
  const url = openableExternalUrl(address, source);
  if (url === null) {
    return false;
  }
  if (isInsideHost()) {
    try {
      await invokeRaw("plugin:opener|open_url", { url });
      return true;
    } catch {
      return false;
    }
  }
  window.open(url, "_blank", "noopener,noreferrer");
  return true;
}
