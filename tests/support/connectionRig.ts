// A whole connection world on loopback, for the end-to-end connection tests and the connection
// benchmark: the fake account service (reached through the host's relay, pinned to its mirror's
// address), one shadowsocks server per line, a target web server, and the real host harness with
// the substitute engine and a gsettings key file of its own for the desktop proxy settings.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { connect as tcpConnect, createServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { apiDirectList, fetchClientSubscribe } from "../../ui/account";
import { overrideBuildSettings } from "../../ui/account/buildSettings";
import { setEndpointSettingsStore } from "../../ui/account/endpointPersistence";
import { refreshApiEndpoints, resetApiEndpoints } from "../../ui/account/endpoints";
import { setAccountLogSink } from "../../ui/account/log";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { createEngineRest, type EngineRest, type SessionValues } from "../../ui/core/connection";
import { serializeLine, type BoardLine } from "../../ui/core/lines/boardLine";
import { setHostTransport } from "../../ui/host/bridge";
import { bridgeHostControl, createConnectionStore } from "../../ui/stores/connectionStore";
import { Harness, buildDir } from "./harness";
import { MemorySettings } from "./memorySettings";
import { startShadowsocksServer, type ShadowsocksServer } from "./shadowsocksServer";

export const ENGINE_PORTS = [9090, 15490];
const MIRROR_ADDRESS = "127.0.6.2";

/** The fixture's lines. The first three are served; the fourth points at a closed port. */
export const fixtureLines: (BoardLine & { password: string })[] = [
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

export function lineJson(index: number): string {
  return serializeLine(fixtureLines[index]!);
}

export function portFree(port: number): Promise<boolean> {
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

export interface LoopbackWorld {
  service: FakeService;
  lineServers: ShadowsocksServer[];
  /** The web server every line's traffic ends at ("/generate_204" answers 204). */
  targetPort: number;
  /** The client token of the fixture's first account. */
  token: string;
  /** The desktop settings' key-file folder ($XDG_CONFIG_HOME of the harness). */
  configHome: string;
  close(): Promise<void>;
}

/** Starts the service, the line servers (line i waits `lineDelaysMs[i]` before connecting) and the target. */
export async function startLoopbackWorld(lineDelaysMs: number[] = []): Promise<LoopbackWorld> {
  const configHome = mkdtempSync(path.join(tmpdir(), "orvyn-gsettings-"));
  const target = createHttpServer((req, res) => {
    if (req.url === "/generate_204") {
      res.writeHead(204).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "text/plain" }).end("hello through the line");
  });
  await new Promise<void>((resolve) => target.listen(0, "127.0.0.1", resolve));
  const lineServers = await Promise.all(
    fixtureLines
      .slice(0, 3)
      .map((line, i) => startShadowsocksServer({ password: line.password, delayMs: lineDelaysMs[i] ?? 0 })),
  );
  const closedPort = await unusedPort();
  const service = await startFakeService({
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
  return {
    service,
    lineServers,
    targetPort: (target.address() as AddressInfo).port,
    token: service.state.accounts[0]!.token,
    configHome,
    async close() {
      overrideBuildSettings(null);
      setEndpointSettingsStore(null);
      setAccountLogSink(null);
      await service.close();
      await Promise.all(lineServers.map((s) => s.close()));
      target.closeAllConnections();
      await new Promise<void>((resolve) => target.close(() => resolve()));
      rmSync(configHome, { recursive: true, force: true });
    },
  };
}

/**
 * Starts the host harness for the world, makes it the page's host and loads the endpoint list
 * from the mirror (so that account calls are pinned to the service's address).
 */
export async function startHost(
  world: LoopbackWorld,
  env: NodeJS.ProcessEnv = {},
  options: { tools?: Record<string, string>; extraArgs?: string[]; root?: string } = {},
): Promise<Harness> {
  const harness = Harness.start({
    root: options.root,
    // The real gsettings, on a key file of the test's own: never the user's desktop settings.
    tools: { gsettings: "/usr/bin/gsettings", ...options.tools },
    extraArgs: options.extraArgs,
    env: { GSETTINGS_BACKEND: "keyfile", XDG_CONFIG_HOME: world.configHome, ...env },
  });
  cpSync(path.join(buildDir, "resources", "rules"), path.join(harness.resourceDir, "rules"), {
    recursive: true,
  });
  setHostTransport(harness.transport);
  resetApiEndpoints();
  if (!(await refreshApiEndpoints())) throw new Error("the endpoint mirror did not answer");
  return harness;
}

export async function stopHost(harness: Harness | undefined): Promise<void> {
  setHostTransport(null);
  resetApiEndpoints();
  await harness?.stop();
}

/** One of the world's desktop proxy settings, as gsettings prints it. */
export function desktopProxy(
  world: Pick<LoopbackWorld, "configHome">,
  key: string,
  schema = "org.gnome.system.proxy",
): string {
  const r = spawnSync("gsettings", ["get", schema, key], {
    env: {
      ...process.env,
      GSETTINGS_BACKEND: "keyfile",
      XDG_CONFIG_HOME: world.configHome,
      DBUS_SESSION_BUS_ADDRESS: "",
    },
    encoding: "utf8",
  });
  return r.stdout.trim();
}

/**
 * An HTTP request for a host name through the engine's mixed inbound (or another HTTP proxy
 * inbound: the HTTP inbound 33211 in TUN mode); gives the answer's body.
 */
export function fetchThroughEngine(
  world: Pick<LoopbackWorld, "targetPort">,
  host: string,
  port = 15490,
): Promise<string> {
  const authority = `${host}:${world.targetPort}`;
  return new Promise((resolve, reject) => {
    const socket = tcpConnect(port, "127.0.0.1");
    let answer = "";
    socket.on("connect", () =>
      socket.write(`GET http://${authority}/ HTTP/1.0\r\nHost: ${authority}\r\nConnection: close\r\n\r\n`),
    );
    socket.on("data", (d: Buffer) => (answer += d.toString()));
    socket.on("end", () => resolve(answer.slice(answer.indexOf("\r\n\r\n") + 4)));
    socket.on("error", reject);
    socket.setTimeout(10_000, () => socket.destroy(new Error("no answer through the engine")));
  });
}

/** A connection store on the page's host bridge, the real account client and a session in memory. */
export function newConnection(session: SessionValues) {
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
  const rest = (): EngineRest =>
    createEngineRest(handle.orchestrator.engineEndpoint(), (url, init) => fetch(url, init));
  return { handle, session, rest, stale: () => stale };
}

export async function selectorNow(rest: EngineRest): Promise<string> {
  const answer = await rest.request("GET", "/proxies/proxy-selector");
  return (answer.json as { now: string }).now;
}
