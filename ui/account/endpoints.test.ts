// Endpoint discovery against the fake account service serving the mirror files over real
// HTTP on loopback, through the relay stand-in (inside the host) and through fetch (browser).

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { MemorySettings, memoryLocalStorage } from "../../tests/support/memorySettings";
import { createPassportHttpStandIn, type PassportHttpStandIn } from "../../tests/support/passportHttpStandIn";
import { setHostTransport } from "../host/bridge";
import { overrideBuildSettings } from "./buildSettings";
import { setEndpointSettingsStore } from "./endpointPersistence";
import {
  advanceApiEndpointIp,
  apiEndpointIps,
  apiEndpointSnapshot,
  currentApiEndpointIp,
  loadApiEndpoints,
  refreshApiEndpoints,
  refreshApiEndpointsThrottled,
  resetApiEndpoints,
  serviceHostNames,
  setEndpointClock,
} from "./endpoints";
import { setAccountLogSink, type LogLevel } from "./log";

const addresses = ["127.0.0.2", "127.0.0.3", "127.0.0.4"];
let service: FakeService;
let relay: PassportHttpStandIn;
let store: MemorySettings;
let logs: [LogLevel, string][];
let clock: number;

function mirror(path: string): string {
  return `${service.url()}${path}`;
}

function useMirrors(...paths: string[]): void {
  overrideBuildSettings({
    apiBaseUrl: "https://api.orvyn.test/",
    endpointMirrorUrls: paths.map(mirror).join(","),
    fallbackEndpointMirrorUrls: "",
  });
}

function mirrorRequests(): string[] {
  return service.requests().map((r) => `${r.localAddress}${r.pathname}`);
}

beforeAll(async () => {
  service = await startFakeService({ addresses });
});

afterAll(async () => {
  await service.close();
});

beforeEach(() => {
  service.reset();
  resetApiEndpoints();
  clock = 1_750_000_000_000;
  setEndpointClock(() => clock);
  logs = [];
  setAccountLogSink((level, text) => logs.push([level, text]));
  relay = createPassportHttpStandIn();
  setHostTransport(relay.transport);
  store = new MemorySettings();
  setEndpointSettingsStore(store);
  useMirrors("/oss-a/config.json", "/oss-b/config.json");
});

afterEach(() => {
  setHostTransport(null);
  setEndpointSettingsStore(null);
  setEndpointClock(null);
  setAccountLogSink(null);
  overrideBuildSettings(null);
  vi.unstubAllGlobals();
});

describe("refreshing from the mirrors", () => {
  it("keeps the valid addresses of a file with bad entries and a trailing comma, and persists list, time, source", async () => {
    service.mirrors.set("/oss-a/config.json", {
      status: 200,
      body: '{"api": ["127.0.0.2", "127.0.0.300", "::1", "  127.0.0.4  ",\n]}',
    });

    expect(await refreshApiEndpoints()).toBe(true);

    expect(apiEndpointIps()).toEqual(["127.0.0.2", "127.0.0.4"]);
    const source = mirror("/oss-a/config.json");
    expect(store.operations).toEqual([
      "set apiEndpointIps=127.0.0.2,127.0.0.4",
      "save",
      `set apiEndpointUpdatedAt=${clock}`,
      "save",
      `set apiEndpointOssSource=${source}`,
      "save",
    ]);
    expect(logs).toEqual([["info", `API IPs updated from ${source}: 127.0.0.2, 127.0.0.4`]]);
    expect(relay.calls).toEqual([
      {
        url: source,
        method: "GET",
        headers: { Accept: "application/json", "Cache-Control": "no-store" },
        body: null,
        resolveIp: null,
      },
    ]);
    expect(apiEndpointSnapshot()).toMatchObject({
      currentIndex: 0,
      currentIp: "127.0.0.2",
      ossSource: source,
      updatedAtMillis: clock,
      usesSystemDns: false,
    });
  });

  it("skips a mirror that answers 404 and one whose api is not an array", async () => {
    useMirrors("/missing/config.json", "/oss-a/config.json", "/oss-b/config.json");
    service.mirrors.set("/oss-a/config.json", { status: 200, body: '{"api": "127.0.0.2"}' });
    service.mirrors.set("/oss-b/config.json", { status: 200, body: '{"api": ["127.0.0.3"]}' });

    expect(await refreshApiEndpoints()).toBe(true);

    expect(apiEndpointIps()).toEqual(["127.0.0.3"]);
    expect(apiEndpointSnapshot().ossSource).toBe(mirror("/oss-b/config.json"));
    expect(mirrorRequests()).toEqual([
      "127.0.0.2/missing/config.json",
      "127.0.0.2/oss-a/config.json",
      "127.0.0.2/oss-b/config.json",
    ]);
  });

  it("falls back to system DNS when every mirror fails and nothing is stored", async () => {
    const refused = "http://127.0.0.5:9/config.json";
    overrideBuildSettings({
      apiBaseUrl: "https://api.orvyn.test",
      endpointMirrorUrls: `${mirror("/missing/config.json")},${refused},${mirror("/oss-a/config.json")}`,
    });
    service.mirrors.set("/oss-a/config.json", { status: 200, body: "<html>maintenance</html>" });

    await loadApiEndpoints();
    expect(await refreshApiEndpoints()).toBe(false);

    expect(apiEndpointSnapshot()).toMatchObject({
      ipList: [],
      currentIp: null,
      usesSystemDns: true,
      ossSource: null,
    });
    expect(store.operations).toEqual([]);
    const warnings = logs.filter(([level]) => level === "warn").map(([, text]) => text);
    expect(warnings.some((t) => t.startsWith(`API OSS fetch failed: ${refused}`))).toBe(true);
    expect(warnings.some((t) => t.startsWith(`API OSS fetch failed: ${mirror("/oss-a/config.json")}`))).toBe(
      true,
    );
    expect(warnings.at(-1)).toBe("API OSS refresh failed; using system DNS until IPs are available");
  });

  it("keeps the earlier list, index, source and time when a refresh fails", async () => {
    await refreshApiEndpoints();
    advanceApiEndpointIp();
    const before = apiEndpointSnapshot();
    service.mirrors.set("/oss-a/config.json", { status: 500, body: "" });
    service.mirrors.set("/oss-b/config.json", { status: 200, body: '{"api": []}' });
    clock += 60_000;

    expect(await refreshApiEndpoints()).toBe(false);

    expect(apiEndpointSnapshot()).toEqual(before);
    expect(logs.some(([, t]) => t.includes("using system DNS"))).toBe(false);
  });

  it("uses a fetch that bypasses the cache without the host", async () => {
    setHostTransport(null);
    expect(await refreshApiEndpoints()).toBe(true);
    expect(apiEndpointIps()).toEqual(addresses);
    expect(relay.calls).toEqual([]);
    // fetch's "no-store" mode asks every cache on the way not to answer from a stored copy.
    expect(service.requests()[0]?.headers["cache-control"]).toBe("no-cache");
  });
});

describe("the throttled refresh", () => {
  it("shares one refresh among concurrent callers", async () => {
    service.faults.set("/oss-a/config.json", { delayMs: 100 });
    const results = await Promise.all([
      refreshApiEndpointsThrottled(),
      refreshApiEndpointsThrottled(),
      refreshApiEndpointsThrottled(),
    ]);
    expect(results).toEqual(["refreshed", "refreshed", "refreshed"]);
    expect(mirrorRequests()).toEqual(["127.0.0.2/oss-a/config.json"]);
  });

  it("within 30 s of a refresh only goes back to the first address", async () => {
    await refreshApiEndpoints();
    advanceApiEndpointIp();
    advanceApiEndpointIp();
    service.clearRequests();
    logs = [];
    clock += 29_999;

    expect(await refreshApiEndpointsThrottled()).toBe("skipped");

    expect(currentApiEndpointIp()).toBe("127.0.0.2");
    expect(service.requests()).toEqual([]);
    expect(logs).toEqual([["info", "API OSS refresh skipped (cooldown); retry from first IP"]]);
  });

  it.each([
    ["30 s after", 30_000],
    ["with the clock set back", -5_000],
  ])("refreshes again %s", async (_name, delta) => {
    await refreshApiEndpoints();
    service.clearRequests();
    clock += delta;
    expect(await refreshApiEndpointsThrottled()).toBe("refreshed");
    expect(service.requests()).toHaveLength(1);
  });

  it("reports a failed refresh and lets the next call try again", async () => {
    service.mirrors.set("/oss-a/config.json", { status: 404, body: "" });
    service.mirrors.set("/oss-b/config.json", { status: 404, body: "" });
    expect(await refreshApiEndpointsThrottled()).toBe("failed");
    expect(await refreshApiEndpointsThrottled()).toBe("failed");
    expect(service.requests()).toHaveLength(4);
  });
});

describe("the stored endpoint cache", () => {
  it("loads the stored list, time and source", async () => {
    store.values.set("apiEndpointIps", " 10.0.0.1, bad ,10.0.0.300,10.0.0.2");
    store.values.set("apiEndpointUpdatedAt", "1749999999000");
    store.values.set("apiEndpointOssSource", "https://oss.test/config.json");
    await loadApiEndpoints();
    expect(apiEndpointSnapshot()).toEqual({
      apiHost: "api.orvyn.test",
      ipList: ["10.0.0.1", "10.0.0.2"],
      currentIndex: 0,
      currentIp: "10.0.0.1",
      ossSource: "https://oss.test/config.json",
      updatedAtMillis: 1_749_999_999_000,
      usesSystemDns: false,
    });
  });

  it("keeps the index unless it lies past the end of the loaded list", async () => {
    store.values.set("apiEndpointIps", "10.0.0.1,10.0.0.2,10.0.0.3");
    await loadApiEndpoints();
    advanceApiEndpointIp();
    await loadApiEndpoints();
    expect(currentApiEndpointIp()).toBe("10.0.0.2");
    advanceApiEndpointIp();
    store.values.set("apiEndpointIps", "10.0.0.7,10.0.0.8");
    await loadApiEndpoints();
    expect(currentApiEndpointIp()).toBe("10.0.0.7");
  });

  it("reads an unparseable time as 0 and an empty list as system DNS", async () => {
    store.values.set("apiEndpointIps", "not-an-ip");
    store.values.set("apiEndpointUpdatedAt", "yesterday");
    await loadApiEndpoints();
    expect(apiEndpointSnapshot()).toMatchObject({
      ipList: [],
      updatedAtMillis: 0,
      usesSystemDns: true,
      ossSource: null,
    });
  });

  it("falls back to local storage, unprefixed, when the store throws", async () => {
    const local = memoryLocalStorage({ apiEndpointIps: "10.9.9.9", apiEndpointUpdatedAt: "5" });
    vi.stubGlobal("localStorage", local);
    store.failing = true;
    await loadApiEndpoints();
    expect(apiEndpointSnapshot()).toMatchObject({ ipList: ["10.9.9.9"], updatedAtMillis: 5 });

    expect(await refreshApiEndpoints()).toBe(true);
    expect(local.getItem("apiEndpointIps")).toBe(addresses.join(","));
    expect(local.getItem("apiEndpointUpdatedAt")).toBe(String(clock));
    expect(local.getItem("apiEndpointOssSource")).toBe(mirror("/oss-a/config.json"));
  });
});

describe("moving through the addresses", () => {
  it("advances to the last address and stays there", async () => {
    expect(advanceApiEndpointIp()).toBeNull();
    await refreshApiEndpoints();
    expect(advanceApiEndpointIp()).toBe("127.0.0.3");
    expect(advanceApiEndpointIp()).toBe("127.0.0.4");
    expect(advanceApiEndpointIp()).toBeNull();
    expect(apiEndpointSnapshot().currentIndex).toBe(2);
  });

  it("gives copies of its list", async () => {
    await refreshApiEndpoints();
    apiEndpointIps().push("1.1.1.1");
    apiEndpointSnapshot().ipList.length = 0;
    expect(apiEndpointIps()).toEqual(addresses);
  });

  it("lists the API host and the mirror hosts once each, lower-cased", () => {
    overrideBuildSettings({
      apiBaseUrl: "https://API.Orvyn.test/",
      endpointMirrorUrls:
        "https://OSS-A.test/c.json, not a url ,https://oss-a.test/d.json,https://api.orvyn.test/e",
    });
    expect(serviceHostNames()).toEqual(["api.orvyn.test", "oss-a.test"]);
  });
});
