/// <reference types="vite/client" />
// Values fixed when the UI is built (Vite `VITE_*` variables), with defaults. The host
// names of outside services live here only; the code that uses them reads these settings.

export interface BuildSettings {
  /** TLS server name of the public DNS resolver that the "remote" DNS server speaks to. */
  publicResolverTlsName: string;
  /** Host of the plain-HTTP connectivity-check service answering "/generate_204". */
  connectivityCheckHost: string;
}

export const DEFAULT_BUILD_SETTINGS: Readonly<BuildSettings> = Object.freeze({
  publicResolverTlsName: "dns.google",
  connectivityCheckHost: "www.gstatic.com",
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
  };
}

// Outside a Vite build (benchmarks run by tsx) there is no `import.meta.env`.
const buildEnv = (import.meta.env as Record<string, unknown> | undefined) ?? {};

/** The settings this build was made with. */
export const buildSettings: Readonly<BuildSettings> = Object.freeze(readBuildSettings(buildEnv));
