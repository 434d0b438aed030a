// The text shown for a failed account action (sign-in, registration, account settings): the
// service's own messages reach the user, technical English texts and transport failures do not.
import { PassportApiError } from "../account";

export const networkErrorText = "网络错误，请稍后再试";

const technicalWords = ["missing", "failed", "error", "network", "fetch", "timeout", "http", "request"];

function isAscii(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    if (text.charCodeAt(i) > 0x7f) {
      return false;
    }
  }
  return true;
}

/** True for a message that is all ASCII and names one of the technical words, in any case. */
export function isTechnicalAsciiMessage(message: string): boolean {
  if (!isAscii(message)) {
    return false;
  }
  const lower = message.toLowerCase();
  return technicalWords.some((word) => lower.includes(word));
}

/** The notice text of a failed account call: the trimmed service message, or the fallback (the
 * network text by default) for anything that is not a service error, an empty message or a
 * technical ASCII one. */
export function serviceErrorText(error: unknown, fallback: string = networkErrorText): string {
  if (!(error instanceof PassportApiError)) {
    return fallback;
  }
  const message = error.message.trim();
  if (message === "" || isTechnicalAsciiMessage(message)) {
    return fallback;
  }
  return message;
}

const technicalFragments = ["connect_failed", "timeout", "timed out", "time out", "dns", "resolve"];

/**
 * Whether an error's message reads as meant for the user: not empty, no address, no transport
 * word ("connect_failed", timeouts, DNS), not a bare "HTTP 502", not technical ASCII. The service's
 * own Chinese messages pass; the relay's and the libraries' texts do not.
 */
export function isReadableMessage(message: string): boolean {
  const text = message.trim();
  if (text === "") return false;
  const lower = text.toLowerCase();
  if (lower.includes("http://") || lower.includes("https://")) return false;
  if (technicalFragments.some((fragment) => lower.includes(fragment))) return false;
  if (/^HTTP \d+$/i.test(text)) return false;
  return !isTechnicalAsciiMessage(text);
}

/**
 * The text shown for a failed call: the error's own trimmed message when it reads as meant for
 * the user, else the fallback (also for a parser's error and anything that is not an error).
 */
export function readableErrorText(error: unknown, fallback: string = networkErrorText): string {
  // A parser's message quotes the body it could not read.
  if (!(error instanceof Error) || error instanceof SyntaxError) return fallback;
  const message = error.message.trim();
  return isReadableMessage(message) ? message : fallback;
}
