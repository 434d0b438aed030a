// Build-time settings of the account client. None of them is a user setting: they are
// fixed when the UI is built, from these environment variables:
//
//   VITE_API_BASE_URL                  base URL of the account service API (HTTPS origin)
//   VITE_ENDPOINT_MIRROR_URLS          comma-separated URLs of the endpoint "config.json" mirrors
//   VITE_FALLBACK_ENDPOINT_MIRROR_URLS mirrors used when the list above yields no URL
//   VITE_DEBUG_ACCESS_CODE             8-digit code of the endpoint diagnostics screen
//
// The defaults are harmless: an API host under the reserved ".invalid" domain, no mirrors
// (requests then go through system DNS) and no diagnostics code (the screen stays closed).
// Tests replace the settings with `overrideBuildSettings`.

export interface BuildSettings {
  apiBaseUrl: string;
  endpointMirrorUrls: string;
  fallbackEndpointMirrorUrls: string;
  debugAccessCode: string;
}

export const defaultBuildSettings: Readonly<BuildSettings> = Object.freeze({
  apiBaseUrl: "https://api.orvyn.invalid",
  endpointMirrorUrls: "",
  fallbackEndpointMirrorUrls: "",
  debugAccessCode: "",
});

type Env = Partial<Record<string, unknown>>;

function envText(env: Env, name: string): string | undefined {
  const value = env[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

/** Reads the settings from a Vite environment object; missing or blank values take the defaults. */
export function readBuildSettings(env: Env): BuildSettings {
  return {
    apiBaseUrl: envText(env, "VITE_API_BASE_URL") ?? defaultBuildSettings.apiBaseUrl,
    endpointMirrorUrls: envText(env, "VITE_ENDPOINT_MIRROR_URLS") ?? defaultBuildSettings.endpointMirrorUrls,
    fallbackEndpointMirrorUrls:
      envText(env, "VITE_FALLBACK_ENDPOINT_MIRROR_URLS") ?? defaultBuildSettings.fallbackEndpointMirrorUrls,
    debugAccessCode: envText(env, "VITE_DEBUG_ACCESS_CODE") ?? defaultBuildSettings.debugAccessCode,
  };
}

function viteEnv(): Env {
  try {
    return import.meta.env ?? {};
  } catch {
    return {};
  }
}

let current: BuildSettings | null = null;

/** The settings in force. */
export function buildSettings(): Readonly<BuildSettings> {
  current ??= readBuildSettings(viteEnv());
  return current;
}

/** Replaces some settings (tests); `null` goes back to the built-in ones. */
export function overrideBuildSettings(settings: Partial<BuildSettings> | null): void {
  current = settings === null ? null : { ...readBuildSettings(viteEnv()), ...settings };
}

/** The API base URL with one trailing "/" removed. */
export function apiBaseUrl(): string {
  const base = buildSettings().apiBaseUrl.trim();
  return base.endsWith("/") ? base.slice(0, -1) : base;
}

/** The API host: the host name of the base URL, or "" when it does not parse. */
export function apiHost(): string {
  try {
    return new URL(apiBaseUrl()).hostname;
  } catch {
    return "";
  }
}

function splitUrlList(text: string): string[] {
  return text
    .split(",")
    .map((entry) => entry.trim())
    .filter((entry) => entry !== "");
}

/** The mirror URLs in order: the primary list, or the fallback list when the primary yields none. */
export function endpointMirrorUrls(): string[] {
  const primary = splitUrlList(buildSettings().endpointMirrorUrls);
  return primary.length > 0 ? primary : splitUrlList(buildSettings().fallbackEndpointMirrorUrls);
}

/** True when `input` is the diagnostics code. An unset code never matches, not even empty input. */
export function isDebugAccessCode(input: string): boolean {
  const code = buildSettings().debugAccessCode;
  return code !== "" && input === code;
}
