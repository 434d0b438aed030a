// The platform the UI runs on, as the web view describes it.

export type Platform = "macos" | "linux" | "windows" | "other";

/** Detection from the web view's platform and user-agent texts, tried as macOS, Linux, Windows. */
export function detectPlatform(platformText: string, userAgent: string): Platform {
  const platform = platformText.toLowerCase();
  const agent = userAgent.toLowerCase();
  if (platform.includes("mac") || agent.includes("mac os")) {
    return "macos";
  }
  if (platform.includes("linux") || agent.includes("linux")) {
    return "linux";
  }
  if (platform.includes("win") || agent.includes("windows")) {
    return "windows";
  }
  return "other";
}

/** The platform of the running web view ("other" where there is no navigator). */
export function webViewPlatform(): Platform {
  const nav = (globalThis as { navigator?: { platform?: unknown; userAgent?: unknown } }).navigator;
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return detectPlatform(text(nav?.platform), text(nav?.userAgent));
}
