// The connection store end to end: the real host (harness), the substitute engine, the fake
// account service (reached through the host's relay, pinned to its mirror's address) and one
// shadowsocks server per line, all on loopback. The desktop proxy settings are the harness's
// own gsettings key file.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { connect as tcpConnect, createServer, type AddressInfo, type Server } from "node:net";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { apiDirectList, fetchClientSubscribe } from "../../ui/account";
import { overrideBuildSettings } from "../../ui/account/buildSettings";
import { setEndpointSettingsStore } from "../../ui/account/endpointPersistence";
import { refreshApiEndpoints, resetApiEndpoints } from "../../ui/account/endpoints";
import { setAccountLogSink } from "../../ui/account/log";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { createEngineRest, type SessionValues } from "../../ui/core/connection";
import { serializeLine } from "../../ui/core/lines/boardLine";
import { tcpTestLines, urlTestLines } from "../../ui/core/latency";
import type { BoardLine } from "../../ui/core/lines/boardLine";
import { invoke, setHostTransport } from "../../ui/host/bridge";
import { bridgeHostControl, createConnectionStore } from "../../ui/stores/connectionStore";
import { Harness, buildDir } from "../support/harness";
import { MemorySettings } from "../support/memorySettings";
import { startShadowsocksServer, type ShadowsocksServer } from "../support/shadowsocksServer";

const MIRROR_ADDRESS = "127.0.6.2";
const ENGINE_PORTS = [9090, 15490];

// The fixture's lines: three served, the fourth ("新加坡 01") points at a closed port.
const fixtureLines: (BoardLine & { password: string })[] = [
  {
    id: 11,
    name: "🇭🇰 香港 01",
    type: "shadowsocks",
    tags: ["香港"],
    isOnline: true,
    rate: 1,
    password: "orvyn-line-hk",
  },
  {
    id: 12,
    name: "🇯🇵 日本 01",
    type: "shadowsocks",
    tags: ["日本"],
    isOnline: true,
    rate: 1.5,
    password: "orvyn-line-jp",
  },
  {
    id: 13,
    name: "🇺🇸 美国 01",
    type: "shadowsocks",
    tags: ["美国"],
    isOnline: true,
    rate: 1,
    password: "orvyn-line-us",
  },
  {
    id: 14,
    name: "🇸🇬 新加坡 01",
    type: "shadowsocks",
    tags: ["新加坡"],
    isOnline: false,
    rate: 2,
    password: "x",
  },
];
const JP_DELAY_MS = 120;

let service: FakeService;
let lineServers: ShadowsocksServer[];
let closedPort: number;
let target: Server;
let targetPort: number;
let harness: Harness | undefined;
let configHome: string;

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

async function unusedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

/** An HTTP request for a host name through the engine's mixed inbound; gives the answer's body. */
function fetchThroughEngine(host: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = tcpConnect(15490, "127.0.0.1");
    let answer = "";
    socket.on("connect", () =>
      socket.write(
        `GET http://${host}:${targetPort}/ HTTP/1.0\r\nHost: ${host}:${targetPort}\r\nConnection: close\r\n\r\n`,
      ),
    );
    socket.on("data", (d: Buffer) => (answer += d.toString()));
    socket.on("end", () => resolve(answer.slice(answer.indexOf("\r\n\r\n") + 4)));
    socket.on("error", reject);
    socket.setTimeout(10_000, () => socket.destroy(new Error("no answer through the engine")));
  });
}

function desktopProxy(key: string, schema = "org.gnome.system.proxy"): string {
  const r = spawnSync("gsettings", ["get", schema, key], {
    env: {
      ...process.env,
      GSETTINGS_BACKEND: "keyfile",
      XDG_CONFIG_HOME: configHome,
      DBUS_SESSION_BUS_ADDRESS: "",
    },
    encoding: "utf8",
  });
  return r.stdout.trim();
}

function startHarness(env: NodeJS.ProcessEnv = {}): Harness {
  const h = Harness.start({
    // The real gsettings, on a key file of the test's own: never the user's desktop settings.
    tools: { gsettings: "/usr/bin/gsettings" },
    env: { GSETTINGS_BACKEND: "keyfile", XDG_CONFIG_HOME: configHome, ...env },
  });
  cpSync(path.join(buildDir, "resources", "rules"), path.join(h.resourceDir, "rules"), { recursive: true });
  setHostTransport(h.transport);
  return h;
}

function newConnection(session: SessionValues) {
  let stale = 0;
  const handle = createConnectionStore({
    host: bridgeHostControl,
    rest: (endpoint) => createEngineRest(endpoint, (url, init) => fetch(url, init)),
    clock: { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) },
    fetchSubscribe: fetchClientSubscribe,
    directList: apiDirectList,
    platform: () => "linux",
    markSubscribeStale: () => (stale += 1),
    generateSecret: generateClashApiSecret,
  });
  handle.attachSession({
    values: () => ({ ...session }),
    authData: () => "",
    setSelectedLineJson: (text) => Promise.resolve(void (session.selectedLineJson = text)),
    setClashGlobal: (on) => Promise.resolve(void (session.clashGlobal = on)),
    setTunMode: (on) => Promise.resolve(void (session.tunMode = on)),
  });
  const rest = () => createEngineRest(handle.orchestrator.engineEndpoint(), (url, init) => fetch(url, init));
  return { handle, session, rest, stale: () => stale };
}

async function selectorNow(rest: ReturnType<typeof createEngineRest>): Promise<string> {
  const answer = await rest.request("GET", "/proxies/proxy-selector");
  return (answer.json as { now: string }).now;
}

const lineJson = (i: number) => serializeLine(fixtureLines[i]!);

beforeAll(async () => {
  configHome = mkdtempSync(path.join(tmpdir(), "orvyn-gsettings-"));
  const http = createHttpServer((req, res) => {
    if (req.url === "/generate_204") {
      res.writeHead(204).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "text/plain" }).end("hello through the line");
  });
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  target = http;
  targetPort = (http.address() as AddressInfo).port;
  lineServers = await Promise.all(
    fixtureLines
      .slice(0, 3)
      .map((line, i) =>
        startShadowsocksServer({ password: line.password, delayMs: i === 1 ? JP_DELAY_MS : 0 }),
      ),
  );
  closedPort = await unusedPort();
  service = await startFakeService({
    addresses: [MIRROR_ADDRESS],
    lineServers: [
      ...lineServers.map((s) => ({ host: "127.0.0.1", port: s.port })),
      { host: "127.0.0.1", port: closedPort },
    ],
  });
  setAccountLogSink(() => undefined);
  setEndpointSettingsStore(new MemorySettings({}));
  overrideBuildSettings({
    apiBaseUrl: `http://api.orvyn.test:${service.port}`,
    endpointMirrorUrls: `${service.url(MIRROR_ADDRESS)}/oss-a/config.json`,
  });
});

afterAll(async () => {
  overrideBuildSettings(null);
  setEndpointSettingsStore(null);
  setAccountLogSink(null);
  await service.close();
  await Promise.all(lineServers.map((s) => s.close()));
  await new Promise<void>((resolve) => target.close(() => resolve()));
  rmSync(configHome, { recursive: true, force: true });
});

afterEach(async () => {
  setHostTransport(null);
  await harness?.stop();
  harness = undefined;
  resetApiEndpoints();
});

describe("connection with the real host and engine", () => {
  it("connects, switches the line hot, switches global mode live and disconnects", async () => {
    harness = startHarness();
    // The account calls are pinned to the address the mirror names (the API host has no DNS).
    expect(await refreshApiEndpoints()).toBe(true);
    const token = service.state.accounts[0]!.token;
    const { handle, rest, stale } = newConnection({
      clientToken: token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    const phases: string[] = [];
    handle.useStore.subscribe((s, before) => {
      if (s.phase !== before.phase) phases.push(s.phase);
    });

    await handle.useStore.getState().connect();
    expect(phases).toEqual([
      "fetchSubscribe",
      "migrateConfig",
      "writeConfig",
      "startSidecar",
      "setClashMode",
      "urlTest",
      "connected",
    ]);
    expect(handle.useStore.getState()).toMatchObject({
      running: true,
      connecting: false,
      errorMessage: null,
    });
    expect(stale()).toBe(1);
    expect(desktopProxy("mode")).toBe("'manual'");
    expect(desktopProxy("port", "org.gnome.system.proxy.http")).toBe("15490");
    // The REST interface demands this run's secret.
    const anonymous = await fetch("http://127.0.0.1:9090/configs");
    expect(anonymous.status).toBe(401);
    expect(((await rest().request("GET", "/configs")).json as { mode: string }).mode).toBe("Rule");
    expect(await selectorNow(rest())).toBe(fixtureLines[0]!.name);
    expect(await fetchThroughEngine("site-a.orvyn.test")).toBe("hello through the line");
    expect(lineServers[0]!.targets).toContain(`site-a.orvyn.test:${targetPort}`);

    // Hot switch: the selector moves and the traffic goes through the new line's server.
    const startsBefore = harness.log().match(/sing-box started pid=/g)?.length;
    await handle.useStore.getState().switchLine(lineJson(2));
    expect(handle.useStore.getState()).toMatchObject({ running: true, phase: "connected" });
    expect(await selectorNow(rest())).toBe(fixtureLines[2]!.name);
    expect(await fetchThroughEngine("site-b.orvyn.test")).toBe("hello through the line");
    expect(lineServers[2]!.targets).toContain(`site-b.orvyn.test:${targetPort}`);
    expect(lineServers[0]!.targets).not.toContain(`site-b.orvyn.test:${targetPort}`);
    expect(harness.log().match(/sing-box started pid=/g)?.length).toBe(startsBefore);

    // Global mode: one PATCH on the running engine, no restart.
    await handle.useStore.getState().applyGlobalMode(true);
    expect(((await rest().request("GET", "/configs")).json as { mode: string }).mode).toBe("Global");
    expect(harness.log().match(/sing-box started pid=/g)?.length).toBe(startsBefore);

    await handle.useStore.getState().disconnect();
    expect(handle.useStore.getState()).toMatchObject({
      running: false,
      phase: "idle",
      lastSubscribeBody: null,
    });
    expect(desktopProxy("mode")).toBe("'none'");
    expect(await invoke("singbox_status")).toMatchObject({ running: false });
    for (const port of ENGINE_PORTS) expect(await portFree(port)).toBe(true);
  });

  it("measures every line through the engine and pings each line's first hop", async () => {
    const checkUrl = `http://check.orvyn.test:${targetPort}/generate_204`;
    // The substitute engine probes plain-http check addresses at the address this names.
    harness = startHarness({ SBSUB_DELAY_TEST_URL: checkUrl });
    expect(await refreshApiEndpoints()).toBe(true);
    const token = service.state.accounts[0]!.token;
    const { handle, rest } = newConnection({
      clientToken: token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    await handle.useStore.getState().connect();

    const delays = await urlTestLines({
      lines: fixtureLines,
      clientToken: token,
      fetchSubscribe: fetchClientSubscribe,
      rest: rest(),
      checkUrl,
      timeoutMs: 3000,
    });
    const [hk, jp, us, sg] = fixtureLines.map((l) => delays.get(l.id));
    for (const d of [hk, jp, us]) expect(typeof d).toBe("number");
    expect(jp).toBeGreaterThanOrEqual(JP_DELAY_MS);
    expect(hk as number).toBeLessThan(JP_DELAY_MS);
    expect(["error", "timeout"]).toContain(sg);
    expect(lineServers[1]!.targets).toContain(`check.orvyn.test:${targetPort}`);

    const pings = await tcpTestLines({
      lines: fixtureLines,
      clientToken: token,
      fetchSubscribe: fetchClientSubscribe,
      tcpPing: (host, port, timeoutMs) => invoke("tcp_ping", { host, port, timeoutMs }),
      timeoutMs: 2000,
    });
    for (const line of fixtureLines.slice(0, 3)) {
      expect(pings.get(line.id)).toBeGreaterThanOrEqual(0);
      expect(pings.get(line.id)).toBeLessThan(1000);
    }
    expect(pings.get(14)).toBe("error");

    await handle.useStore.getState().disconnect();
  });

  it("reports an engine that crashed while connected", async () => {
    harness = startHarness({ SBSUB_EXIT_AFTER_MS: "4000:1" });
    expect(await refreshApiEndpoints()).toBe(true);
    const { handle } = newConnection({
      clientToken: service.state.accounts[0]!.token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    await handle.useStore.getState().connect();
    expect(handle.useStore.getState().running).toBe(true);

    const deadline = Date.now() + 15_000;
    while (handle.useStore.getState().running && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      await handle.useStore.getState().refreshStatus();
    }
    expect(handle.useStore.getState().running).toBe(false);
    const status = (await invoke("singbox_status")) as { running: boolean; lastError: string | null };
    expect(status.running).toBe(false);
    expect(status.lastError).toBe("sing-box 异常退出 code=Some(1)");

    // The user disconnects: the proxy the crashed engine left set is released.
    await handle.useStore.getState().disconnect();
    expect(desktopProxy("mode")).toBe("'none'");
  });

  it("a disconnect during a connect leaves no engine and no proxy behind", async () => {
    harness = startHarness();
    expect(await refreshApiEndpoints()).toBe(true);
    const { handle } = newConnection({
      clientToken: service.state.accounts[0]!.token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    const connecting = handle.useStore.getState().connect();
    // Let the connect reach the engine start, then disconnect while it is in flight.
    while (!["startSidecar", "setClashMode"].includes(handle.useStore.getState().phase)) {
      await new Promise((r) => setTimeout(r, 5));
    }
    await handle.useStore.getState().disconnect();
    await connecting.catch(() => undefined);
    await new Promise((r) => setTimeout(r, 500));
    expect(handle.useStore.getState()).toMatchObject({ running: false, phase: "idle" });
    expect(await invoke("singbox_status")).toMatchObject({ running: false });
    expect(desktopProxy("mode")).not.toBe("'manual'");
    for (const port of ENGINE_PORTS) expect(await portFree(port)).toBe(true);
  });
});
