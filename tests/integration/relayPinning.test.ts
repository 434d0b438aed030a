// apiRequest through the real host relay `passport_http` (in the host test harness) against
// the fake account service on several loopback addresses.

import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import { startFakeService } from "../../tools/fakeservice/server";
import { MemorySettings } from "../support/memorySettings";
import { Harness } from "../support/harness";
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

const relay = Harness.start();
// The relay trusts the system's store; the harness lets a test trust the fake service's CA instead.
const relayWithCa = Harness.start({ extraArgs: ["--relay-ca-file", service.caFile ?? ""] });

afterAll(async () => {
  await relay.stop();
  await relayWithCa.stop();
  await service.close();
});

async function pinTo(ips: string[]): Promise<void> {
  const store = new MemorySettings({ apiEndpointIps: ips.join(",") });
  setEndpointSettingsStore(store);
  await loadApiEndpoints();
}

describe("apiRequest through the host relay", () => {
  beforeEach(() => {
    service.reset();
    resetApiEndpoints();
    setAccountLogSink(() => undefined);
    setHostTransport(relay.transport);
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

  it("pins over HTTPS with the certificate checked against the host name", async () => {
    setHostTransport(relayWithCa.transport);
    overrideBuildSettings({ apiBaseUrl: `https://api.orvyn.test:${service.httpsPort}` });
    await pinTo([live]);
    expect((await apiRequest(path)).status).toBe(200);
    expect(service.requests()[0]).toMatchObject({ tls: true, localAddress: live });
    overrideBuildSettings({ apiBaseUrl: `https://wrong.orvyn.test:${service.httpsPort}` });
    const error = await apiRequest(path).catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(PassportApiError);
    expect((error as Error).message).toMatch(/^connect_failed: /);
  });
});
