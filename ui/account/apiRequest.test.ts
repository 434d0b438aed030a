// apiRequest against the fake account service listening on several loopback addresses, with
// the relay stand-in pinning each attempt to the chosen address: failover really moves
// between listeners, and connections to an address without a listener really fail.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { MemorySettings } from "../../tests/support/memorySettings";
import { createPassportHttpStandIn, type PassportHttpStandIn } from "../../tests/support/passportHttpStandIn";
import { setHostTransport } from "../host/bridge";
import { apiRequest } from "./apiRequest";
import { overrideBuildSettings } from "./buildSettings";
import { setEndpointSettingsStore } from "./endpointPersistence";
import {
  advanceApiEndpointIp,
  apiEndpointIps,
  currentApiEndpointIp,
  loadApiEndpoints,
  resetApiEndpoints,
  setEndpointClock,
} from "./endpoints";
import { PassportApiError } from "./errors";
import { setAccountLogSink, type LogLevel } from "./log";

const [a, b, c] = ["127.0.1.2", "127.0.1.3", "127.0.1.4"];
/** Addresses where nothing listens: connecting there is refused. */
const [deadX, deadY] = ["127.0.1.9", "127.0.1.8"];
const path = "/api/v1/guest/comm/config";

let service: FakeService;
let relay: PassportHttpStandIn;
let store: MemorySettings;
let logs: [LogLevel, string][];
let clock: number;

function useHttp(host = "api.orvyn.test"): void {
  overrideBuildSettings({
    apiBaseUrl: `http://${host}:${service.port}/`,
    endpointMirrorUrls: `${service.url(a)}/oss-a/config.json`,
  });
}

/** Loads a stored address list, as start-up does, with its last refresh `ageMillis` ago. */
async function storedList(ips: string[], ageMillis = 0): Promise<void> {
  store.values.set("apiEndpointIps", ips.join(","));
  store.values.set("apiEndpointUpdatedAt", ageMillis === 0 ? "0" : String(clock - ageMillis));
  await loadApiEndpoints();
}

function pins(): (string | null)[] {
  return relay.calls.map((call) => call.resolveIp);
}

function served(): string[] {
  return service.requests().map((r) => `${r.localAddress} ${r.pathname}`);
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected the request to fail");
}

beforeAll(async () => {
  service = await startFakeService({ addresses: [a, b, c], https: true });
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
  relay = createPassportHttpStandIn({ ca: service.caPem ?? undefined, totalTimeoutMs: 500 });
  setHostTransport(relay.transport);
  store = new MemorySettings();
  setEndpointSettingsStore(store);
  useHttp();
});

afterEach(() => {
  setHostTransport(null);
  setEndpointSettingsStore(null);
  setEndpointClock(null);
  setAccountLogSink(null);
  overrideBuildSettings(null);
});

describe("pinning inside the host", () => {
  it("connects to the current address and keeps the API host name in the Host header", async () => {
    await storedList([b, c]);
    const result = await apiRequest(path);

    expect(result.status).toBe(200);
    const answer = JSON.parse(result.body) as { data: { email_whitelist_suffix: unknown } };
    expect(answer.data.email_whitelist_suffix).toContain("gmail.com");
    expect(pins()).toEqual([b]);
    const [request] = service.requests();
    expect(request?.localAddress).toBe(b);
    expect(request?.headers.host).toBe(`api.orvyn.test:${service.port}`);
    expect(request?.headers["user-agent"]).toMatch(
      /^veyra(mac)?\/1\.0\.0 \(Board; sing-box sidecar; language zh_CN\)$/,
    );
  });

  it("verifies HTTPS against the API host name while connecting to the pinned address", async () => {
    overrideBuildSettings({ apiBaseUrl: `https://api.orvyn.test:${service.httpsPort}` });
    await storedList([c]);
    await apiRequest(path);
    expect(service.requests().map((r) => [r.localAddress, r.tls, r.headers.host])).toEqual([
      [c, true, `api.orvyn.test:${service.httpsPort}`],
    ]);
  });

  it("refuses a certificate that does not name the API host", async () => {
    overrideBuildSettings({ apiBaseUrl: `https://wrong.orvyn.test:${service.httpsPort}` });
    await storedList([c]);
    const error = await failure(apiRequest(path));
    expect((error as Error).message).toMatch(/^connect_failed: .*wrong\.orvyn\.test/);
    expect(service.requests()).toEqual([]);
  });

  it("without addresses goes by system DNS, then refreshes and pins the second pass", async () => {
    const result = await apiRequest(path);
    expect(result.status).toBe(200);
    expect(pins()).toEqual([null, null, a]);
    expect(relay.calls[1]?.url).toBe(`${service.url(a)}/oss-a/config.json`);
    expect(served()).toEqual([`${a} /oss-a/config.json`, `${a} ${path}`]);
    expect(logs.map(([, t]) => t)).toContain(`Passport API OSS refreshed; retry from IP ${a} for ${path}`);
  });
});

describe("failover", () => {
  it.each([
    ["a refused connection", {}, deadX],
    ["a reset connection", { reset: true }, a],
    ["an answer that never comes", { hang: true }, a],
  ])("moves to the next address after %s", async (_name, fault, first) => {
    service.faults.set(path, { ...fault, addresses: [a] });
    await storedList([first, b, c]);

    await apiRequest(path);

    expect(pins()).toEqual([first, b]);
    expect(served().at(-1)).toBe(`${b} ${path}`);
    expect(logs).toEqual([["warn", `Passport API retry via IP ${b} for ${path}`]]);
    // The address that worked stays in use for the next request.
    await apiRequest(path);
    expect(pins().at(-1)).toBe(b);
  });

  it.each([
    ["within the cooldown only restarts from the first address", 1_000, "skipped", [deadX, a, deadY]],
    ["after the cooldown refreshes the list from the mirror", 60_000, "refreshed", [a, b, c]],
  ])(
    "with three addresses and the index on the failing third, %s",
    async (_name, age, outcome, listAfter) => {
      await storedList([deadX, a, deadY], age);
      advanceApiEndpointIp();
      advanceApiEndpointIp();
      expect(currentApiEndpointIp()).toBe(deadY);

      const result = await apiRequest(path);

      expect(result.status).toBe(200);
      expect(apiEndpointIps()).toEqual(listAfter);
      const requests = pins().filter((_, i) => relay.calls[i]?.url.endsWith(path));
      expect(requests).toEqual([deadY, deadY, deadY, listAfter[0], ...(outcome === "skipped" ? [a] : [])]);
      const warnings = logs.filter(([level]) => level === "warn").map(([, t]) => t);
      expect(warnings.slice(0, 2)).toEqual([
        `Passport API retry via IP ${deadY} for ${path}`,
        `Passport API retry via IP ${deadY} for ${path}`,
      ]);
      expect(warnings).toContain(`Passport API OSS ${outcome}; retry from IP ${listAfter[0]} for ${path}`);
    },
  );

  it("stops after one refresh and throws the last network failure as it is", async () => {
    service.mirrors.set("/oss-a/config.json", { status: 200, body: JSON.stringify({ api: [deadY, deadX] }) });
    await storedList([deadX, deadY], 60_000);

    const error = await failure(apiRequest(path));

    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(PassportApiError);
    expect((error as Error).message).toMatch(/^connect_failed: .*ECONNREFUSED/);
    expect(pins().filter((_, i) => relay.calls[i]?.url.endsWith(path))).toEqual([deadX, deadY, deadY, deadX]);
  });

  it("stops when the refresh fails", async () => {
    service.mirrors.set("/oss-a/config.json", { status: 404, body: "" });
    await storedList([deadX, deadY], 60_000);

    await failure(apiRequest(path));

    expect(pins().filter((p) => p !== null)).toEqual([deadX, deadY]);
    expect(logs.at(-1)).toEqual(["warn", `Passport API OSS refresh failed for ${path}`]);
  });

  it("never writes the client token into the log", async () => {
    const token = "s3cr3t/t0ken+x";
    const subscribe = `/api/v1/client/subscribe?token=${encodeURIComponent(token)}&flag=sing-box`;
    await storedList([deadX, deadY], 1_000);
    await failure(apiRequest(subscribe));
    const text = logs.map(([, t]) => t).join("\n");
    expect(text).toContain("for /api/v1/client/subscribe?token=***&flag=sing-box");
    expect(text).not.toContain(encodeURIComponent(token));
    expect(text).not.toContain("s3cr3t");
  });

  it("wraps a bare failure text in a PassportApiError", async () => {
    // A host that rejects with bare texts instead of Error objects.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    setHostTransport(() => Promise.reject("connect_failed: relay gave up"));
    const error = await failure(apiRequest(path));
    expect(error).toBeInstanceOf(PassportApiError);
    expect((error as PassportApiError).message).toBe("connect_failed: relay gave up");
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    setHostTransport(() => Promise.reject(""));
    const empty = await failure(apiRequest(path));
    expect((empty as PassportApiError).message).toBe("request failed");
  });
});

describe("answers that end the request at once", () => {
  it.each([
    ["401 with the service's message", { status: 401, body: '{"message":" 未登录 "}' }, 401, "未登录"],
    ["403 with msg", { status: 403, body: '{"msg":"forbidden"}' }, 403, "forbidden"],
    ["500 without a message", { status: 500, body: "<html>oops</html>" }, 500, "HTTP 500"],
    [
      "302 that the relay does not follow",
      { status: 302, body: "", headers: { Location: "/moved" } },
      302,
      "HTTP 302",
    ],
  ])("%s", async (_name, fault, httpCode, message) => {
    service.faults.set(path, fault);
    await storedList([a, b, c]);

    const error = await failure(apiRequest(path));

    expect(error).toBeInstanceOf(PassportApiError);
    expect(error).toMatchObject({ name: "PassportApiError", httpCode, message });
    expect(pins()).toEqual([a]);
    expect(served()).toEqual([`${a} ${path}`]);
    expect(logs).toEqual([]);
  });

  it("fails a standard envelope with status 0 with its trimmed message and no httpCode", async () => {
    service.faults.set(path, { envelopeFailure: "  邮箱或密码错误  " });
    await storedList([a, b]);
    const error = await failure(apiRequest(path));
    expect(error).toBeInstanceOf(PassportApiError);
    expect((error as PassportApiError).message).toBe("邮箱或密码错误");
    expect((error as PassportApiError).httpCode).toBeUndefined();
    expect(pins()).toEqual([a]);
  });

  it("takes the same answer without the envelope check", async () => {
    service.faults.set(path, { envelopeFailure: "  邮箱或密码错误  " });
    await storedList([a]);
    const result = await apiRequest(path, { envelope: "none" });
    expect(JSON.parse(result.body)).toEqual({ status: 0, message: "  邮箱或密码错误  " });
  });

  it("passes an empty 200 body", async () => {
    service.faults.set(path, { status: 200, body: "" });
    await storedList([a]);
    expect(await apiRequest(path)).toEqual({ status: 200, body: "" });
  });

  it("does not fail over on a 200 body that is not JSON, whatever it says", async () => {
    service.faults.set(path, { status: 200, body: "network down" });
    await storedList([a, b]);
    const error = await failure(apiRequest(path));
    expect(error).toBeInstanceOf(SyntaxError);
    expect(pins()).toEqual([a]);
  });

  it("does not fail over on an invalid URL", async () => {
    overrideBuildSettings({ apiBaseUrl: "no scheme" });
    await storedList([a, b]);
    const error = await failure(apiRequest(path));
    expect((error as Error).message).toMatch(/^invalid_url: /);
    expect(relay.calls).toHaveLength(1);
  });
});

describe("requests as sent", () => {
  it("sends the method, headers and body unchanged", async () => {
    await storedList([a]);
    await apiRequest("/api/v2/passport/comm/sendEmailVerify", {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/json", "X-Test": "1" },
      body: '{"email":"a@orvyn.test"}',
    });
    expect(relay.calls[0]).toMatchObject({ method: "POST", body: '{"email":"a@orvyn.test"}' });
    const [request] = service.requests();
    expect(request).toMatchObject({ method: "POST", body: '{"email":"a@orvyn.test"}' });
    expect(request?.headers["x-test"]).toBe("1");
  });
});

describe("without the host", () => {
  it("sends through fetch by system DNS, without pinning", async () => {
    setHostTransport(null);
    useHttp(b);
    await storedList([a]);
    const result = await apiRequest(path);
    expect(result.status).toBe(200);
    expect(relay.calls).toEqual([]);
    expect(served()).toEqual([`${b} ${path}`]);
  });

  it("tries twice around a refresh when fetch cannot connect", async () => {
    setHostTransport(null);
    useHttp(deadX);
    const error = await failure(apiRequest(path));
    expect((error as Error).message).toMatch(/^network failure: /);
    expect(served()).toEqual([`${a} /oss-a/config.json`]);
    expect(logs.map(([, t]) => t)).toContain(`Passport API OSS refreshed; retry from IP ${a} for ${path}`);
  });
});
