// Hosts and addresses that always bypass the proxy: the account service and its mirrors.

export interface DirectList {
  /** The API host name followed by the mirror host names. */
  domains: readonly string[];
  /** The API endpoint addresses currently known. */
  ips: readonly string[];
}

function unique(items: string[]): string[] {
  return [...new Set(items)];
}

/** The direct domains, trimmed and lower-cased, without empties and repeats. */
export function directDomains(list: DirectList): string[] {
  return unique(list.domains.map((d) => d.trim().toLowerCase()).filter((d) => d !== ""));
}

const DOTTED_QUAD = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/u;

/** True for a dotted IPv4 address ("1.2.3.4"); groups above 255 make no address. */
export function isDottedIpv4(text: string): boolean {
  const groups = DOTTED_QUAD.exec(text);
  return groups !== null && groups.slice(1).every((g) => Number(g) <= 255);
}

/** The direct IPv4 addresses, without repeats; anything else is left out. */
export function directIpv4s(list: DirectList): string[] {
  return unique(list.ips.map((ip) => ip.trim()).filter(isDottedIpv4));
}
