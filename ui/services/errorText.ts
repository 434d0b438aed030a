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
