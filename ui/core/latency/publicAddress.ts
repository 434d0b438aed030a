// The machine's public address as outside services see it.
import { buildSettings } from "../buildSettings";
import { isDottedIpv4 } from "../config/directList";
import { isJsonObject } from "../json";
import { errorText } from "./results";

export type AddressFamily = "ipv4" | "ipv6";

export const LOOKUP_TIMEOUT_MS = 6000;

interface Service {
  url: string;
  accept: string;
  read(text: string): string;
}

export interface PublicAddressServices {
  /** Base addresses ("https://host") of the text and the JSON service of each family. */
  ipv4: { text: string; json: string };
  ipv6: { text: string; json: string };
}

export function defaultPublicAddressServices(settings = buildSettings): PublicAddressServices {
  return {
    ipv4: { text: `https://${settings.publicIpTextHostV4}`, json: `https://${settings.publicIpJsonHostV4}` },
    ipv6: { text: `https://${settings.publicIpTextHostV6}`, json: `https://${settings.publicIpJsonHostV6}` },
  };
}

export function isValidIpv6(text: string): boolean {
  return text.includes(":") && /^[0-9a-fA-F:.]+$/u.test(text);
}

function services(family: AddressFamily, bases: PublicAddressServices): Service[] {
  const base = bases[family];
  return [
    { url: `${base.text}/ip`, accept: "text/plain", read: (t) => t.trim() },
    {
      url: `${base.json}/?format=json`,
      accept: "application/json",
      read: (t) => {
        const json = JSON.parse(t) as unknown;
        const ip = isJsonObject(json) ? json.ip : undefined;
        return typeof ip === "string" || typeof ip === "number" ? String(ip).trim() : "";
      },
    },
  ];
}

export interface LookupOptions {
  fetch?: (url: string, init: RequestInit) => Promise<Response>;
  services?: PublicAddressServices;
}

/** The first valid address of the family's two services, else the last failure. */
export async function lookupPublicAddress(
  family: AddressFamily,
  options: LookupOptions = {},
): Promise<string> {
  const doFetch = options.fetch ?? ((url, init) => fetch(url, init));
  const valid = family === "ipv4" ? isDottedIpv4 : isValidIpv6;
  let lastFailure: Error | null = null;
  for (const service of services(family, options.services ?? defaultPublicAddressServices())) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), LOOKUP_TIMEOUT_MS);
    try {
      const response = await doFetch(service.url, {
        headers: { Accept: service.accept },
        cache: "no-store",
        signal: abort.signal,
      });
      if (!response.ok) throw new Error(`IP lookup failed: HTTP ${response.status}`);
      const address = service.read(await response.text());
      if (!valid(address)) throw new Error(`IP lookup returned an invalid ${family} address`);
      return address;
    } catch (error) {
      lastFailure = error instanceof Error ? error : new Error(errorText(error));
    } finally {
      clearTimeout(timer);
    }
  }
  throw lastFailure ?? new Error(`Unable to detect the public ${family} address`);
}
