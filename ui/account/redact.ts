// Request paths may carry the client token in their query ("/api/v1/client/subscribe?token=…").
// Every path that goes to a log passes through here first. A secret key is found however it is
// spelled: in any case, percent-encoded, with "+" or blanks around it; the fragment is read the
// same way as the query, in case a caller ever puts a secret there.

const secretQueryKeys = new Set(["token", "auth_data", "password"]);

/** A query key as a server reads it: "+" is a blank, percent escapes decoded, blanks trimmed, any case. */
function keyName(rawKey: string): string {
  let key = rawKey.replace(/\+/g, " ");
  try {
    key = decodeURIComponent(key);
  } catch {
    // A malformed escape: compared as it stands (with "+" read as a blank).
  }
  return key.trim().toLowerCase();
}

/** `name=value` pairs joined by "&" with the value of every secret key replaced by "***". */
function redactPairs(text: string): string {
  return text
    .split("&")
    .map((pair) => {
      const eq = pair.indexOf("=");
      return eq >= 0 && secretQueryKeys.has(keyName(pair.slice(0, eq))) ? `${pair.slice(0, eq)}=***` : pair;
    })
    .join("&");
}

/**
 * Text whose pairs start after its first "?", or at its start when it has none (a fragment such
 * as "token=…"; a path without a query has no pair with a secret key, so it stays as it is).
 */
function redactAfterQuestionMark(text: string): string {
  const q = text.indexOf("?");
  return `${text.slice(0, q + 1)}${redactPairs(text.slice(q + 1))}`;
}

/** The path with the value of every secret query (or fragment) parameter replaced by "***". */
export function redactPath(path: string): string {
  // The fragment starts at the first "#"; a "?" after it belongs to the fragment.
  const hash = path.indexOf("#");
  if (hash < 0) {
    return redactAfterQuestionMark(path);
  }
  return `${redactAfterQuestionMark(path.slice(0, hash))}#${redactAfterQuestionMark(path.slice(hash + 1))}`;
}
