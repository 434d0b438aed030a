// The connection store end to end: the real host (harness), the substitute engine, the fake
// account service (reached through the host's relay, pinned to its mirror's address) and one
// shadowsocks server per line, all on loopback. The desktop proxy settings are the harness's
// own gsettings key file.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { fetchClientSubscribe } from "../../ui/account";
import { tcpTestLines, urlTestLines } from "../../ui/core/latency";
import { invoke } from "../../ui/host/bridge";
import {
  ENGINE_PORTS,
  desktopProxy,
  fetchThroughEngine,
  fixtureLines,
  lineJson,
  newConnection,
  portFree,
  selectorNow,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import type { Harness } from "../support/harness";
import { CONNECT_PHASES, recordPhases } from "../../ui/core/testdata/connectionWorld";

const JP_DELAY_MS = 120;
let world: LoopbackWorld;
let harness: Harness | undefined;

beforeAll(async () => {
  world = await startLoopbackWorld([0, JP_DELAY_MS, 0]);
});

afterAll(async () => {
  await world.close();
});

afterEach(async () => {
  await stopHost(harness);
  harness = undefined;
});

describe("connection with the real host and engine", () => {
  it("connects, switches the line hot, switches global mode live and disconnects", async () => {
    // The account calls are pinned to the address the mirror names (the API host has no DNS).
    const host = await startHost(world);
    harness = host;
    const token = world.token;
    const { handle, rest, stale } = newConnection({
      clientToken: token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    const phases = recordPhases(handle.useStore);

    await handle.useStore.getState().connect();
    expect(phases).toEqual(CONNECT_PHASES);
    expect(handle.useStore.getState()).toMatchObject({
      running: true,
      connecting: false,
      errorMessage: null,
    });
    expect(stale()).toBe(1);
    expect(desktopProxy(world, "mode")).toBe("'manual'");
    expect(desktopProxy(world, "port", "org.gnome.system.proxy.http")).toBe("15490");
    // The REST interface demands this run's secret.
    const anonymous = await fetch("http://127.0.0.1:9090/configs");
    expect(anonymous.status).toBe(401);
    expect(((await rest().request("GET", "/configs")).json as { mode: string }).mode).toBe("Rule");
    expect(await selectorNow(rest())).toBe(fixtureLines[0]!.name);
    expect(await fetchThroughEngine(world, "site-a.orvyn.test")).toBe("hello through the line");
    expect(world.lineServers[0]!.targets).toContain(`site-a.orvyn.test:${world.targetPort}`);

    // Hot switch: the selector moves and the traffic goes through the new line's server.
    const startsBefore = host.log().match(/sing-box started pid=/g)?.length;
    await handle.useStore.getState().switchLine(lineJson(2));
    expect(handle.useStore.getState()).toMatchObject({ running: true, phase: "connected" });
    expect(await selectorNow(rest())).toBe(fixtureLines[2]!.name);
    expect(await fetchThroughEngine(world, "site-b.orvyn.test")).toBe("hello through the line");
    expect(world.lineServers[2]!.targets).toContain(`site-b.orvyn.test:${world.targetPort}`);
    expect(world.lineServers[0]!.targets).not.toContain(`site-b.orvyn.test:${world.targetPort}`);
    expect(host.log().match(/sing-box started pid=/g)?.length).toBe(startsBefore);

    // Global mode: one PATCH on the running engine, no restart.
    await handle.useStore.getState().applyGlobalMode(true);
    expect(((await rest().request("GET", "/configs")).json as { mode: string }).mode).toBe("Global");
    expect(host.log().match(/sing-box started pid=/g)?.length).toBe(startsBefore);

    await handle.useStore.getState().disconnect();
    expect(handle.useStore.getState()).toMatchObject({
      running: false,
      phase: "idle",
      lastSubscribeBody: null,
    });
    expect(desktopProxy(world, "mode")).toBe("'none'");
    expect(await invoke("singbox_status")).toMatchObject({ running: false });
    for (const port of ENGINE_PORTS) expect(await portFree(port)).toBe(true);
  });

  it("measures every line through the engine and pings each line's first hop", async () => {
    const checkUrl = `http://check.orvyn.test:${world.targetPort}/generate_204`;
    // The substitute engine probes plain-http check addresses at the address this names.
    harness = await startHost(world, { SBSUB_DELAY_TEST_URL: checkUrl });
    const token = world.token;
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
    // The far line's figure includes its server's wait. Which server carried each test is read
    // from the servers (each line has its own key): comparing the figures of two lines would
    // depend on how busy the machine is.
    expect(jp).toBeGreaterThanOrEqual(JP_DELAY_MS);
    expect(["error", "timeout"]).toContain(sg);
    for (const server of world.lineServers) {
      expect(server.targets).toContain(`check.orvyn.test:${world.targetPort}`);
    }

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
    harness = await startHost(world, { SBSUB_EXIT_AFTER_MS: "4000:1" });
    const { handle } = newConnection({
      clientToken: world.token,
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
    expect(desktopProxy(world, "mode")).toBe("'none'");
  });

  it("a disconnect during a connect leaves no engine and no proxy behind", async () => {
    harness = await startHost(world);
    const { handle } = newConnection({
      clientToken: world.token,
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
    expect(desktopProxy(world, "mode")).not.toBe("'manual'");
    for (const port of ENGINE_PORTS) expect(await portFree(port)).toBe(true);
  });
});
