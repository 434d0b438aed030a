import { afterEach, describe, expect, it } from "vitest";
import {
  apiBaseUrl,
  apiHost,
  defaultBuildSettings,
  endpointMirrorUrls,
  isDebugAccessCode,
  overrideBuildSettings,
  readBuildSettings,
} from "./buildSettings";

afterEach(() => overrideBuildSettings(null));

describe("build-time settings", () => {
  it("reads the VITE_ variables and falls back to the harmless defaults", () => {
    expect(
      readBuildSettings({
        VITE_API_BASE_URL: " https://api.example.test/ ",
        VITE_ENDPOINT_MIRROR_URLS: "https://a.test/config.json",
        VITE_DEBUG_ACCESS_CODE: "58206142",
      }),
    ).toEqual({
      apiBaseUrl: "https://api.example.test/",
      endpointMirrorUrls: "https://a.test/config.json",
      fallbackEndpointMirrorUrls: "",
      debugAccessCode: "58206142",
    });
    expect(readBuildSettings({ VITE_API_BASE_URL: "   " })).toEqual(defaultBuildSettings);
  });

  it.each([
    ["https://api.example.test/", "https://api.example.test"],
    ["https://api.example.test//", "https://api.example.test/"],
    ["https://api.example.test", "https://api.example.test"],
  ])("base URL %j is used as %j", (base, expected) => {
    overrideBuildSettings({ apiBaseUrl: base });
    expect(apiBaseUrl()).toBe(expected);
  });

  it("takes the API host from the base URL, empty when it does not parse", () => {
    overrideBuildSettings({ apiBaseUrl: "https://API.Example.test:8443/" });
    expect(apiHost()).toBe("api.example.test");
    overrideBuildSettings({ apiBaseUrl: "not a url" });
    expect(apiHost()).toBe("");
  });

  it.each([
    [
      "splits, trims and drops empty entries",
      " https://a/config.json , ,https://b/config.json,",
      "https://f/c",
      ["https://a/config.json", "https://b/config.json"],
    ],
    ["uses the fallback when empty", "", "https://f1/c, https://f2/c", ["https://f1/c", "https://f2/c"]],
    ["uses the fallback when only commas", " , ,", "https://f1/c", ["https://f1/c"]],
    ["gives nothing when both are empty", "", "", []],
  ])("mirror list %s", (_name, primary, fallback, expected) => {
    overrideBuildSettings({ endpointMirrorUrls: primary, fallbackEndpointMirrorUrls: fallback });
    expect(endpointMirrorUrls()).toEqual(expected);
  });

  it("opens the diagnostics only with the configured code, never with an unset one", () => {
    overrideBuildSettings({ debugAccessCode: "58206142" });
    expect(isDebugAccessCode("58206142")).toBe(true);
    expect(isDebugAccessCode("58206143")).toBe(false);
    overrideBuildSettings({ debugAccessCode: "" });
    expect(isDebugAccessCode("")).toBe(false);
  });
});
