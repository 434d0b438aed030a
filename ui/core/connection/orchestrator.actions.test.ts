// The state each action leaves behind, the texts of its failures, and overlapping actions in
// each order: only the newest action writes the state, and a superseded one never leaves an
// engine running or the proxy set behind a newer disconnect.
import { describe, expect, it } from "vitest";
import { FakeWorld, LINE_HK1, LINE_JP1 } from "../testdata/connectionWorld";
import { REST_CALL_LIMIT_MS } from "./engineRest";
import { RETRY_WAIT_MS } from "./flows";
import { createConnectionOrchestrator } from "./orchestrator";

function setup(configure?: (w: FakeWorld) => void) {
  const world = new FakeWorld();
  configure?.(world);
  const orchestrator = createConnectionOrchestrator(world.deps(), world.setState, world.getState);
  return { world, orchestrator };
}

async function settle(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

/** Connected on HK-1 with the subscription cached. */
async function connected(configure?: (w: FakeWorld) => void) {
  const ready = setup(configure);
  await ready.orchestrator.connect();
  ready.world.calls.length = 0;
  ready.world.rest.length = 0;
  ready.world.phases.length = 0;
  return ready;
}

const CONNECTED = {
  running: true,
  connecting: false,
  phase: "connected",
  errorMessage: null,
};

describe("the state after each successful action", () => {
  it("a line switch by restart ends running on the new line with the body it ran with", async () => {
    const { world, orchestrator } = await connected();
    world.engine.running = false; // the hot switch cannot work: the engine is gone
    await orchestrator.switchLine(LINE_JP1);
    expect(world.state).toEqual({ ...CONNECTED, lastSubscribeBody: world.subscription });
    expect(world.phases).toEqual(["setClashMode", "migrateConfig", "connected"]);
    expect(world.engine).toMatchObject({ running: true, now: "JP-1" });
    expect(world.fetches).toBe(1); // the cached body was used
  });

  it("a line switch without a cached subscription fetches it first", async () => {
    const { world, orchestrator } = await connected();
    world.state = { ...world.state, lastSubscribeBody: null };
    await orchestrator.switchLine(LINE_JP1);
    expect(world.fetches).toBe(2);
    expect(world.phases).toEqual(["migrateConfig", "fetchSubscribe", "connected"]);
    expect(world.state).toEqual({ ...CONNECTED, lastSubscribeBody: world.subscription });
    expect(world.engine).toMatchObject({ running: true, now: "JP-1" });
  });

  it.each([
    ["a live global-mode change", (w: FakeWorld) => w, "Global"],
    [
      "a global-mode change by restart",
      (w: FakeWorld) => {
        w.behaviour.restDown = true; // the live change fails ...
        w.block("start_singbox(false)"); // ... and the REST interface is back after the restart
        return w;
      },
      "Global",
    ],
  ])("%s ends running in the new mode", async (_name, prepare, mode) => {
    const { world, orchestrator } = await connected();
    prepare(world);
    const switching = orchestrator.applyGlobalMode(true);
    if (world.behaviour.restDown) {
      await world.clock.sleep(0);
      for (let i = 0; i < 200 && !world.calls.includes("start_singbox(false)"); i++) await settle();
      world.behaviour.restDown = false;
      world.release("start_singbox(false)");
    }
    await switching;
    expect(world.state).toMatchObject({ ...CONNECTED, lastSubscribeBody: world.subscription });
    expect(world.engine.mode).toBe(mode);
  });

  it("a TUN switch restarts in TUN mode and takes the proxy away, ignoring a failing clear", async () => {
    const { world, orchestrator } = await connected();
    world.behaviour.clearFails = "gsettings failed";
    await orchestrator.applyTunMode(true);
    expect(world.state).toEqual({ ...CONNECTED, lastSubscribeBody: world.subscription });
    expect(world.calls.slice(0, 3)).toEqual([
      "write_singbox_config",
      "start_singbox(true)",
      "clear_system_proxy",
    ]);
    expect(world.calls.some((c) => c.startsWith("set_system_proxy"))).toBe(false);
    expect(world.engine.running).toBe(true);
  });
});

describe("what a switch keeps of the stored modes", () => {
  it("a TUN switch keeps global mode, and a global-mode restart keeps TUN mode", async () => {
    const tun = await connected((w) => (w.session.clashGlobal = true));
    await tun.orchestrator.applyTunMode(true);
    expect(tun.world.engine.mode).toBe("Global");

    const global = await connected((w) => (w.session.tunMode = true));
    global.world.behaviour.restDown = true; // no live change: a restart
    global.world.block("start_singbox(true)");
    const switching = global.orchestrator.applyGlobalMode(true);
    for (let i = 0; i < 500 && !global.world.calls.includes("start_singbox(true)"); i++) await settle();
    expect(global.world.calls).toContain("start_singbox(true)");
    global.world.behaviour.restDown = false;
    global.world.release("start_singbox(true)");
    await switching;
    expect(global.world.engine.mode).toBe("Global");
  });

  it("touches no system proxy where the client does not manage one", async () => {
    const { world, orchestrator } = setup((w) => (w.platform = "other"));
    await orchestrator.connect();
    await orchestrator.applyTunMode(true);
    await orchestrator.disconnect();
    expect(world.calls.filter((c) => c.includes("system_proxy"))).toEqual([]);
    expect(world.state).toMatchObject({ running: false, phase: "idle" });
  });
});

describe("failures and their texts", () => {
  it.each([
    ["switchLine", "未保存 client token，无法切换线路"],
    ["applyGlobalMode", "未保存 client token，无法切换模式"],
    ["applyTunMode", "未保存 client token，无法切换 TUN 模式"],
  ] as const)(
    "%s needing a fresh subscription without a token fails with its own text",
    async (action, text) => {
      const { world, orchestrator } = await connected();
      world.state = { ...world.state, lastSubscribeBody: null };
      world.session.clientToken = " ";
      world.engine.running = false; // no hot switch
      world.behaviour.restDown = true; // no live mode change
      const run =
        action === "switchLine"
          ? orchestrator.switchLine(LINE_JP1)
          : action === "applyGlobalMode"
            ? orchestrator.applyGlobalMode(true)
            : orchestrator.applyTunMode(true);
      await expect(run).rejects.toThrow(new Error(text));
      expect(world.state).toMatchObject({ connecting: false, phase: "error", errorMessage: text });
      expect(world.fetches).toBe(1);
    },
  );

  it.each([
    ["switchLine", "切换线路失败"],
    ["applyGlobalMode", "切换模式失败"],
    ["applyTunMode", "切换 TUN 模式失败"],
  ] as const)("%s falls back to its own text for a failure without one", async (action, text) => {
    const { world, orchestrator } = await connected();
    world.engine.running = false; // no hot switch
    world.behaviour.restDown = true; // no live mode change
    world.behaviour.startFails = " ";
    const run =
      action === "switchLine"
        ? orchestrator.switchLine(LINE_JP1)
        : action === "applyGlobalMode"
          ? orchestrator.applyGlobalMode(true)
          : orchestrator.applyTunMode(true);
    await expect(run).rejects.toThrow(new Error(text));
    expect(world.state).toMatchObject({ connecting: false, phase: "error", errorMessage: text });
  });

  it.each([
    ["connect", "连接超时"],
    ["a line switch's restart", "切换模式超时"],
    ["a TUN switch's restart", "切换模式超时"],
  ])("%s past the start deadline says so even when the stop fails too", async (name, text) => {
    const { world, orchestrator } = name === "connect" ? { ...setup() } : await connected();
    let run: Promise<void>;
    if (name === "connect") {
      world.behaviour.pollsUntilRunning = 1e9;
      world.behaviour.stopFails = "kill failed: Operation not permitted";
      run = orchestrator.connect();
    } else if (name === "a TUN switch's restart") {
      world.behaviour.pollsUntilRunning = 1e9;
      world.behaviour.stopFails = "kill failed: Operation not permitted";
      world.session.tunMode = true;
      run = orchestrator.applyTunMode(true);
    } else {
      // The switch's own stop works; the engine then never comes up and cannot be stopped.
      world.engine.running = false;
      world.block("start_singbox(false)");
      run = orchestrator.switchLine(LINE_JP1);
      await settle();
      world.behaviour.pollsUntilRunning = 1e9;
      world.behaviour.stopFails = "kill failed: Operation not permitted";
      world.release("start_singbox(false)");
    }
    await expect(run).rejects.toThrow(new Error(text));
    expect(world.state).toMatchObject({ connecting: false, phase: "error", errorMessage: text });
    expect(world.logs).toContain(
      "warn: engine stop after a start timeout failed: kill failed: Operation not permitted",
    );
  });

  it("an engine that accepts REST calls but never answers ends the connect within the mode budget", async () => {
    const { world, orchestrator } = setup((w) => (w.behaviour.restHangs = true));
    const started = world.clock.now();
    await expect(orchestrator.connect()).rejects.toThrow("切换代理模式为 Rule 失败，请断开后重连");
    // Each call had a limit of a few seconds, and the last one only what was left of the 10 s.
    expect(world.restLimits.length).toBeGreaterThan(2);
    expect(Math.max(...world.restLimits)).toBeLessThanOrEqual(REST_CALL_LIMIT_MS);
    expect(world.clock.now() - started).toBeLessThanOrEqual(10_000 + RETRY_WAIT_MS + 1_000);
    expect(world.state).toMatchObject({ running: false, connecting: false, phase: "error" });
  });
});

describe("overlapping actions", () => {
  it("a disconnect whose stop waited its turn leaves a connect started meanwhile alone", async () => {
    const { world, orchestrator } = await connected();
    world.block("stop_singbox");
    const disconnecting = orchestrator.disconnect();
    await settle();
    const connecting = orchestrator.connect();
    await settle();
    world.release("stop_singbox");
    await disconnecting;
    expect(world.state.connecting).toBe(true);
    expect(world.state.phase).not.toBe("idle");
    await connecting;
    expect(world.state).toMatchObject(CONNECTED);
    expect(world.engine.running).toBe(true);
    expect(world.proxySet).toBe(true);
  });

  it("a superseded disconnect's failing stop is dropped, not passed on", async () => {
    const { world, orchestrator } = await connected();
    world.block("stop_singbox");
    world.behaviour.stopFails = "kill failed";
    const disconnecting = orchestrator.disconnect();
    await settle();
    const connecting = orchestrator.connect();
    await settle();
    world.release("stop_singbox");
    await expect(disconnecting).resolves.toBeUndefined();
    world.behaviour.stopFails = null;
    await connecting;
    expect(world.state).toMatchObject(CONNECTED);
  });

  it("a connect superseded by a line switch leaves the state to the switch", async () => {
    const { world, orchestrator } = setup();
    world.block("fetchSubscribe(tok)");
    const connecting = orchestrator.connect();
    await settle();
    const switching = orchestrator.switchLine(LINE_JP1);
    await settle();
    world.release("fetchSubscribe(tok)");
    await Promise.all([connecting, switching]);
    expect(world.state).toMatchObject(CONNECTED);
    expect(world.engine).toMatchObject({ running: true, now: "JP-1" });
    expect(world.session.selectedLineJson).toBe(LINE_JP1);
  });

  it("a failing connect superseded by a disconnect neither writes its error nor rejects", async () => {
    const { world, orchestrator } = setup((w) => (w.behaviour.startFails = "spawn failed"));
    world.block("start_singbox(false)");
    const connecting = orchestrator.connect();
    await settle();
    const disconnecting = orchestrator.disconnect();
    world.release("start_singbox(false)");
    await expect(connecting).resolves.toBeUndefined();
    await disconnecting;
    expect(world.state).toMatchObject({
      running: false,
      connecting: false,
      phase: "idle",
      errorMessage: null,
    });
  });

  it.each(["hot switch", "stop", "fetch", "restart"] as const)(
    "a line switch superseded by a disconnect during its %s ends idle with no engine",
    async (at) => {
      const { world, orchestrator } = await connected();
      world.state = {
        ...world.state,
        lastSubscribeBody: at === "fetch" ? null : world.state.lastSubscribeBody,
      };
      if (at !== "hot switch") world.engine.running = false;
      const gate = {
        "hot switch": "singbox_status",
        stop: "stop_singbox",
        fetch: "fetchSubscribe(tok)",
        restart: "write_singbox_config",
      }[at];
      world.block(gate);
      const switching = orchestrator.switchLine(LINE_JP1);
      for (let i = 0; i < 20 && !world.calls.includes(gate); i++) await settle();
      expect(world.calls).toContain(gate);
      const disconnecting = orchestrator.disconnect();
      await settle();
      world.release(gate);
      await expect(switching).resolves.toBeUndefined();
      await disconnecting;
      await settle();
      expect(world.state).toMatchObject({
        running: false,
        connecting: false,
        phase: "idle",
        errorMessage: null,
      });
      expect(world.engine.running).toBe(false);
      expect(world.proxySet).toBe(false);
    },
  );

  it.each(["live change", "restart"] as const)(
    "a global-mode switch superseded by a disconnect during its %s ends idle",
    async (at) => {
      const { world, orchestrator } = await connected();
      if (at === "restart") world.behaviour.restDown = true;
      const gate = at === "live change" ? null : "write_singbox_config";
      if (gate) world.block(gate);
      const switching = orchestrator.applyGlobalMode(true);
      if (gate) {
        for (let i = 0; i < 500 && !world.calls.includes(gate); i++) await settle();
        expect(world.calls).toContain(gate);
      }
      const disconnecting = orchestrator.disconnect();
      if (gate) world.release(gate);
      await expect(switching).resolves.toBeUndefined();
      await disconnecting;
      await settle();
      expect(world.state).toMatchObject({
        running: false,
        connecting: false,
        phase: "idle",
        errorMessage: null,
      });
      expect(world.engine.running).toBe(false);
      expect(world.session.clashGlobal).toBe(false); // a superseded switch sets nothing back either
    },
  );

  it("a TUN switch superseded by a disconnect ends idle and leaves the stored flag", async () => {
    const { world, orchestrator } = await connected();
    world.session.tunMode = true;
    world.block("start_singbox(true)");
    const switching = orchestrator.applyTunMode(true);
    await settle();
    const disconnecting = orchestrator.disconnect();
    world.release("start_singbox(true)");
    await expect(switching).resolves.toBeUndefined();
    await disconnecting;
    expect(world.state).toMatchObject({ running: false, connecting: false, phase: "idle" });
    expect(world.engine.running).toBe(false);
    expect(world.session.tunMode).toBe(true);
  });

  it("a hot switch superseded by a newer switch leaves the state to the newer one", async () => {
    const { world, orchestrator } = await connected();
    world.block("singbox_status");
    const first = orchestrator.switchLine(LINE_JP1);
    await settle();
    const second = orchestrator.switchLine(LINE_HK1);
    world.release("singbox_status");
    await Promise.all([first, second]);
    expect(world.state).toMatchObject(CONNECTED);
    expect(world.engine.now).toBe("HK-1");
  });
});
