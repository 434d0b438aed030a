// Whether the web view reports a Mac: its platform string contains "mac", or its user-agent
// string contains "mac os", both compared in lower case.

export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") {
    return false;
  }
  const platform = (navigator.platform ?? "").toLowerCase();
  const userAgent = (navigator.userAgent ?? "").toLowerCase();
  return platform.includes("mac") || userAgent.includes("mac os");
}
