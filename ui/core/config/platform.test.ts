import { detectPlatform } from "./platform";

describe("detectPlatform", () => {
  it.each([
    ["MacIntel", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "macos"],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macos"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
    ["", "Mozilla/5.0 (X11; Ubuntu; Linux x86_64)", "linux"],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["", "Mozilla/5.0 (Windows NT 10.0)", "windows"],
    ["MacIntel", "X11; Linux", "macos"], // macOS is tried first
    ["Linux armv8l", "Windows", "linux"], // then Linux
    ["iPhone", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "macos"],
    ["", "", "other"],
    ["FreeBSD amd64", "Mozilla/5.0 (X11; FreeBSD amd64)", "other"],
  ])("%j / %j → %s", (platform, agent, expected) => {
    expect(detectPlatform(platform, agent)).toBe(expected);
  });
});
