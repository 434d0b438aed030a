// Share URIs in a subscription text and the names carried in their fragments.

// Tried in this order at each position; a match is skipped over whole, so the "ss://"
// inside "vless://" starts no URI of its own. Case-insensitive in ASCII only (no "u" flag,
// which would also let the long s "ſ" stand for "s").
const SCHEME_PREFIX = /(?:anytls|hysteria2|hysteria|tuic|vmess|vless|trojan|shadowsocks|ss):\/\//gi;

/**
 * Splits a text into share URIs: each runs from one scheme prefix to the next (or the
 * end) and is trimmed; text before the first prefix is dropped.
 */
export function splitShareUris(text: string): string[] {
  const starts: number[] = [];
  for (const match of text.matchAll(SCHEME_PREFIX)) {
    starts.push(match.index);
  }
  return starts.map((start, i) => text.slice(start, starts[i + 1] ?? text.length).trim());
}

/** The percent-decoded text after the last "#", or the raw text when it does not decode. */
export function shareUriFragment(uri: string): string {
  const hash = uri.lastIndexOf("#");
  if (hash < 0 || hash === uri.length - 1) {
    return "";
  }
  const raw = uri.slice(hash + 1);
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}
