// Request paths may carry the client token in their query ("/api/v1/client/subscribe?token=…").
// Every path that goes to a log passes through here first.

const secretQueryKeys = new Set(["token", "auth_data", "password"]);

/** The path with the value of every secret query parameter replaced by "***". */
export function redactPath(path: string): string {
  const q = path.indexOf("?");
  if (q < 0) {
    return path;
  }
  const hash = path.indexOf("#", q);
  const query = hash < 0 ? path.slice(q + 1) : path.slice(q + 1, hash);
  const rest = hash < 0 ? "" : path.slice(hash);
  const redacted = query
    .split("&")
    .map((pair) => {
      const eq = pair.indexOf("=");
      const rawKey = eq < 0 ? pair : pair.slice(0, eq);
      let key = rawKey;
      try {
        key = decodeURIComponent(rawKey.replace(/\+/g, " "));
      } catch {
        // A malformed key is compared as it stands.
      }
      return eq >= 0 && secretQueryKeys.has(key.trim().toLowerCase()) ? `${rawKey}=***` : pair;
    })
    .join("&");
  return `${path.slice(0, q + 1)}${redacted}${rest}`;
}
