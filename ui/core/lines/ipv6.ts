// Recognising IPv6 address literals in host texts.

/** True for an IPv6 literal, with or without brackets and with or without a zone index. */
export function isIpv6Literal(host: string): boolean {
  let text = host.trim();
  if (text.startsWith("[") && text.endsWith("]")) {
    text = text.slice(1, -1);
  }
  const zone = text.indexOf("%");
  if (zone >= 0) {
    text = text.slice(0, zone);
  }
  if (!text.includes(":")) {
    return false;
  }
  try {
    return new URL(`http://[${text}]/`).hostname !== "";
  } catch {
    return false;
  }
}
