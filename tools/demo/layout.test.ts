// The demo layout: the settings a demo build bakes in must lead to the world that listens.

import { describe, expect, it } from "vitest";
import { demoLayout, layoutProblems, type DemoLayout } from "./layout";

function variant(change: (layout: DemoLayout) => void): DemoLayout {
  const copy = JSON.parse(JSON.stringify(demoLayout)) as DemoLayout;
  change(copy);
  return copy;
}

describe("demo layout", () => {
  it("is sound as shipped: discovery, pinning and failover have two mirrors and three addresses", () => {
    expect(layoutProblems(demoLayout)).toEqual([]);
    expect(demoLayout.service.addresses.length).toBeGreaterThanOrEqual(2);
    expect(new URL(demoLayout.build.VITE_API_BASE_URL!).hostname).toBe("api.orvyn.test");
  });

  it.each([
    [
      "a service on another port",
      (l: DemoLayout) => (l.service.port = 18700),
      /port 18601 is not the service's port 18700/,
    ],
    [
      "a mirror on an address nobody listens on",
      (l: DemoLayout) => (l.build.VITE_ENDPOINT_MIRROR_URLS = "http://127.0.20.9:18601/oss-a/config.json"),
      /127\.0\.20\.9:18601 is not a listen address/,
    ],
    [
      "no fallback mirror",
      (l: DemoLayout) => (l.build.VITE_FALLBACK_ENDPOINT_MIRROR_URLS = ""),
      /VITE_FALLBACK_ENDPOINT_MIRROR_URLS lists no mirror/,
    ],
    [
      "an API base URL on an address",
      (l: DemoLayout) => (l.build.VITE_API_BASE_URL = "http://127.0.20.1:18601"),
      /discovery and pinning would have nothing to do/,
    ],
    [
      "a line off loopback",
      (l: DemoLayout) => (l.lines[0]!.address = "10.0.0.1"),
      /10\.0\.0\.1 is not a loopback address/,
    ],
    [
      "two listeners on one port",
      (l: DemoLayout) => (l.lines[1] = { ...l.page }),
      /share an address and port/,
    ],
    [
      "a delay test away from the page",
      (l: DemoLayout) => (l.build.VITE_CONNECTIVITY_CHECK_HOST = "www.gstatic.com"),
      /connectivity check host is not the local page/,
    ],
  ])("reports %s", (_, change, problem) => {
    expect(layoutProblems(variant(change)).join("\n")).toMatch(problem);
  });
});
