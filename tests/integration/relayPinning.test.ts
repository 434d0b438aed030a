// apiRequest through the real host relay `passport_http` (in the host test harness) against
// the fake account service on several loopback addresses. Runs once the harness has the
// relay; the HTTPS case also needs the harness to accept a test CA ("--ca-file").

import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import { startFakeService } from "../../tools/fakeservice/server";
import { MemorySettings } from "../support/memorySettings";
import { startHostHarness, type HostHarness } from "../support/hostHarness";
import { setHostTransport } from "../../ui/host/bridge";
import { apiRequest } from "../../ui/account/apiRequest";
import { overrideBuildSettings } from "../../ui/account/buildSettings";
import { setEndpointSettingsStore } from "../../ui/account/endpointPersistence";
import { loadApiEndpoints, resetApiEndpoints } from "../../ui/account/endpoints";
import { PassportApiError } from "../../ui/account/errors";
import { setAccountLogSink } from "../../ui/account/log";

const [live, dead] = ["127.0.5.2", "127.0.5.9"];
const path = "/api/v1/guest/comm/config";
const service = await startFakeService({ addresses: [live], https: true });

async function withRelay(flags: string[] = []): Promise<HostHarness | null> {
  let harness: HostHarness;
  try {
    harness = await startHostHarness(flags);
  } catch {
    return null;
  }
  try {
    await harness.transport("passport_http", {
      url: "",
      method: "GET",
      headers: {},
      body: null,
      resolveIp: null,
    });
  } catch (error) {
    if (/not found/.test((error as Error).message)) {
      await harness.close();
      return null;
    }
  }
  return harness;
}

const relay = await withRelay();
const relayWithCa = relay ? await withRelay(["--ca-file", service.caFile ?? ""]) : null;

afterAll(async () => {
  await relay?.close();
  await relayWithCa?.close();
  await service.close();
});

async function pinTo(ips: string[]): Promise<void> {
  const store = new MemorySettings({ apiEndpointIps: ips.join(",") });
  setEndpointSettingsStore(store);
  await loadApiEndpoints();
}

describe.skipIf(relay === null)("apiRequest through the host relay", () => {
  beforeEach(() => {
    service.reset();
    resetApiEndpoints();
    setAccountLogSink(() => undefined);
    setHostTransport(relay!.transport);
    overrideBuildSettings({
      apiBaseUrl: `http://api.orvyn.test:${service.port}`,
      endpointMirrorUrls: `${service.url(live)}/oss-a/config.json`,
    });
  });

  afterEach(() => {
    setHostTransport(null);
    setEndpointSettingsStore(null);
    setAccountLogSink(null);
    overrideBuildSettings(null);
  });

  it("pins the API host to an address, fails over from a dead one, and keeps the host name", async () => {
    await pinTo([dead, live]);
    const result = await apiRequest(path);
    expect(result.status).toBe(200);
    const [request] = service.requests();
    expect(request?.localAddress).toBe(live);
    expect(request?.headers.host).toBe(`api.orvyn.test:${service.port}`);
  });

  it("returns a redirect without following it", async () => {
    service.faults.set(path, { status: 302, body: "", headers: { Location: `${service.url(live)}/moved` } });
    await pinTo([live]);
    await expect(apiRequest(path)).rejects.toMatchObject({ name: "PassportApiError", httpCode: 302 });
    expect(service.requests().map((r) => r.pathname)).toEqual([path]);
  });

  it.skipIf(relayWithCa === null)(
    "pins over HTTPS with the certificate checked against the host name",
    async () => {
      setHostTransport(relayWithCa!.transport);
      overrideBuildSettings({ apiBaseUrl: `https://api.orvyn.test:${service.httpsPort}` });
      await pinTo([live]);
      expect((await apiRequest(path)).status).toBe(200);
      expect(service.requests()[0]).toMatchObject({ tls: true, localAddress: live });
      overrideBuildSettings({ apiBaseUrl: `https://wrong.orvyn.test:${service.httpsPort}` });
      const error = await apiRequest(path).catch((e: unknown) => e);
      expect(error).not.toBeInstanceOf(PassportApiError);
      expect((error as Error).message).toMatch(/^connect_failed: /);
    },
  );
});
