/// <reference types="vite/client" />
// Values fixed when the UI is built (Vite `VITE_*` variables), with defaults. The host
// names of outside services live here only; the code that uses them reads these settings.

export interface BuildSettings {
  /** TLS server name of the public DNS resolver that the "remote" DNS server speaks to. */
  publicResolverTlsName: string;
  /** Host of the plain-HTTP connectivity-check service answering "/generate_204". */
  connectivityCheckHost: string;
  /** Public-address services: a plain-text one answering "/ip", and a JSON one answering
   * "?format=json" with `ip`, each with its IPv4 and its IPv6 host. */
  publicIpTextHostV4: string;
  publicIpTextHostV6: string;
  publicIpJsonHostV4: string;
  publicIpJsonHostV6: string;
}

export const DEFAULT_BUILD_SETTINGS: Readonly<BuildSettings> = Object.freeze({
  publicResolverTlsName: "dns.google",
  connectivityCheckHost: "www.gstatic.com",
  publicIpTextHostV4: "ipv4.icanhazip.com",
  publicIpTextHostV6: "ipv6.icanhazip.com",
  publicIpJsonHostV4: "api.ipify.org",
  publicIpJsonHostV6: "api6.ipify.org",
});

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

/** The settings from a build environment; unset or blank values take the defaults. */
export function readBuildSettings(env: Record<string, unknown>): BuildSettings {
  return {
    publicResolverTlsName: setting(
      env.VITE_PUBLIC_RESOLVER_TLS_NAME,
      DEFAULT_BUILD_SETTINGS.publicResolverTlsName,
    ),
    connectivityCheckHost: setting(
      env.VITE_CONNECTIVITY_CHECK_HOST,
      DEFAULT_BUILD_SETTINGS.connectivityCheckHost,
    ),
    publicIpTextHostV4: setting(env.VITE_PUBLIC_IP_TEXT_HOST_V4, DEFAULT_BUILD_SETTINGS.publicIpTextHostV4),
    publicIpTextHostV6: setting(env.VITE_PUBLIC_IP_TEXT_HOST_V6, DEFAULT_BUILD_SETTINGS.publicIpTextHostV6),
    publicIpJsonHostV4: setting(env.VITE_PUBLIC_IP_JSON_HOST_V4, DEFAULT_BUILD_SETTINGS.publicIpJsonHostV4),
    publicIpJsonHostV6: setting(env.VITE_PUBLIC_IP_JSON_HOST_V6, DEFAULT_BUILD_SETTINGS.publicIpJsonHostV6),
  };
}

// Outside a Vite build (benchmarks run by tsx) there is no `import.meta.env`.
const buildEnv = (import.meta.env as Record<string, unknown> | undefined) ?? {};

/** The settings this build was made with. */
export const buildSettings: Readonly<BuildSettings> = Object.freeze(readBuildSettings(buildEnv));
