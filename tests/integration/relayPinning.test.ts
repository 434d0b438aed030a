// apiRequest through the real host relay `passport_http` (in the host test harness) against
// the fake account service on several loopback addresses. Runs once the harness has the
// relay; the HTTPS case also needs the harness to accept a test CA ("--ca-file"), since the
// relay trusts only the system's store.

import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import { startFakeService } from "../../tools/fakeservice/server";
import { MemorySettings } from "../support/memorySettings";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Harness, harnessBinary } from "../support/harness";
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

/** True when the harness takes this flag (it refuses unknown ones at once, before any call). */
function harnessTakes(flag: string, value: string): boolean {
  const dir = mkdtempSync(join(tmpdir(), "orvyn-flag-probe-"));
  try {
    const run = spawnSync(
      harnessBinary,
      [flag, value, "--data-dir", dir, "--resource-dir", dir, "--log-dir", dir, "--sidecar-dir", dir],
      { input: "", timeout: 10_000, encoding: "utf8" },
    );
    return run.status === 0 && !run.stderr.includes("unknown flag");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A running harness whose host has the relay, or null. */
async function withRelay(extraArgs: string[] = []): Promise<Harness | null> {
  if (!existsSync(harnessBinary)) {
    return null;
  }
  const harness = Harness.start({ extraArgs });
  try {
    await harness.invoke("passport_http", {
      url: "",
      method: "GET",
      headers: {},
      body: null,
      resolveIp: null,
    });
  } catch (error) {
    // "invalid_url: …" is the relay's own answer; "command … not found" means no relay yet.
    if (!(error as Error).message.startsWith("invalid_url: ")) {
      await harness.stop();
      return null;
    }
  }
  return harness;
}

const relay = await withRelay();
const relayWithCa =
  relay && harnessTakes("--ca-file", service.caFile ?? "")
    ? await withRelay(["--ca-file", service.caFile ?? ""])
    : null;

afterAll(async () => {
  await relay?.stop();
  await relayWithCa?.stop();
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
