import { afterEach, describe, expect, it, vi } from "vitest";
import { authHeaders, clientUserAgent, jsonHeaders } from "./headers";

afterEach(() => vi.unstubAllGlobals());

describe("header sets", () => {
  it.each([
    [{ platform: "MacIntel", userAgent: "x" }, "veyramac/1.0.0 (Board; sing-box sidecar; language zh_CN)"],
    [
      { platform: "", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)" },
      "veyramac/1.0.0 (Board; sing-box sidecar; language zh_CN)",
    ],
    [
      { platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" },
      "veyra/1.0.0 (Board; sing-box sidecar; language zh_CN)",
    ],
    [
      { platform: "Win32", userAgent: "Windows NT 10.0" },
      "veyra/1.0.0 (Board; sing-box sidecar; language zh_CN)",
    ],
  ])("user agent for %j", (nav, expected) => {
    vi.stubGlobal("navigator", nav);
    expect(clientUserAgent()).toBe(expected);
  });

  it("builds the JSON and auth sets, with the auth data as it is", () => {
    vi.stubGlobal("navigator", { platform: "Linux", userAgent: "" });
    expect(jsonHeaders()).toEqual({
      Accept: "application/json",
      "Content-Type": "application/json",
      "User-Agent": "veyra/1.0.0 (Board; sing-box sidecar; language zh_CN)",
    });
    expect(authHeaders("Bearer abc")).toEqual({ ...jsonHeaders(), Authorization: "Bearer abc" });
  });
});
