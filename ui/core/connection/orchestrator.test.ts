import { describe, expect, it } from "vitest";
import { CONNECT_PHASES, FakeWorld, LINE_HK1, LINE_JP1 } from "../testdata/connectionWorld";
import { ENGINE_LOST_MESSAGE, createConnectionOrchestrator } from "./orchestrator";

function setup(configure?: (w: FakeWorld) => void) {
  const world = new FakeWorld();
  configure?.(world);
  const orchestrator = createConnectionOrchestrator(world.deps(), world.setState, world.getState);
  return { world, orchestrator };
}

async function settle(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

describe("connect", () => {
  it("runs the phases in order, sets the proxy and the stored mode and line", async () => {
    const { world, orchestrator } = setup((w) => {
      w.session.clashGlobal = true;
      w.session.selectedLineJson = LINE_JP1;
    });
    await orchestrator.connect();
    expect(world.phases).toEqual(CONNECT_PHASES);
    expect(world.state).toEqual({
      running: true,
      connecting: false,
      phase: "connected",
      errorMessage: null,
      lastSubscribeBody: world.subscription,
    });
    expect(world.calls.slice(0, 4)).toEqual([
      "fetchSubscribe(tok)",
      "write_singbox_config",
      "start_singbox(false)",
      "set_system_proxy(127.0.0.1:15490)",
    ]);
    expect(world.engine.mode).toBe("Global");
    expect(world.engine.now).toBe("JP-1");
    expect(world.proxySet).toBe(true);
    expect(world.staleMarks).toBe(1);
    // The REST calls carry the secret written into this run's configuration.
    expect(world.engine.secret).toMatch(/^secret-/);
    expect(orchestrator.engineEndpoint()).toEqual({ port: 9090, secret: world.engine.secret });
  });

  it.each([
    ["no line", (w: FakeWorld) => (w.session.selectedLineJson = ""), "请先选择线路"],
    [
      "a blank token",
      (w: FakeWorld) => (w.session.clientToken = "  "),
      "未保存 client token，无法请求 subscribe",
    ],
  ])("with %s fails before fetching anything", async (_name, configure, message) => {
    const { world, orchestrator } = setup(configure);
    await expect(orchestrator.connect()).rejects.toThrow(message);
    expect(world.fetches).toBe(0);
    expect(world.calls).toEqual([]);
    expect(world.state).toMatchObject({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: message,
    });
  });

  it("counts the subscription fetch against the 30 s start deadline", async () => {
    const { world, orchestrator } = setup((w) => {
      w.fetchDelayMs = 29_500;
      w.behaviour.pollsUntilRunning = 10; // 2 s of polling would be needed
    });
    await expect(orchestrator.connect()).rejects.toThrow("连接超时");
    expect(world.calls.slice(-2)).toEqual(["clear_system_proxy", "stop_singbox"]);
    expect(world.proxySet).toBe(false);
    expect(world.state.phase).toBe("error");
  });

  it("fails after 10 s with the mode message when the REST interface refuses, undoing nothing", async () => {
    const { world, orchestrator } = setup((w) => (w.behaviour.restDown = true));
    const started = world.clock.now();
    await expect(orchestrator.connect()).rejects.toThrow("切换代理模式为 Rule 失败，请断开后重连");
    expect(world.clock.now() - started).toBeGreaterThanOrEqual(10_000);
    expect(world.calls).not.toContain("stop_singbox");
    expect(world.proxySet).toBe(true);
    expect(world.state).toMatchObject({ running: false, phase: "error", lastSubscribeBody: null });
  });

  it("does not fail when the selector cannot be switched; a later hot switch falls back to a restart", async () => {
    const { world, orchestrator } = setup((w) => {
      w.behaviour.selectorStuck = true;
      w.session.selectedLineJson = LINE_JP1;
    });
    await orchestrator.connect();
    expect(world.state.phase).toBe("connected");
    expect(world.engine.now).toBe("HK-1"); // the selector stayed

    world.calls.length = 0;
    world.behaviour.selectorStuck = false;
    const hk2 = JSON.stringify({ id: 2, name: "HK-2", type: "vless", tags: [], isOnline: true, rate: 1 });
    world.behaviour.selectorStuck = true;
    await orchestrator.switchLine(hk2).catch(() => undefined);
    expect(world.calls).toContain("stop_singbox");
    expect(world.calls).toContain("start_singbox(false)");
  });

  it("stores a failure's message, or the fixed text when it has none", async () => {
    const { world, orchestrator } = setup(
      (w) => (w.behaviour.startFails = "config.json not found; call write_singbox_config first"),
    );
    await expect(orchestrator.connect()).rejects.toThrow(
      "config.json not found; call write_singbox_config first",
    );
    expect(world.state.errorMessage).toBe("config.json not found; call write_singbox_config first");

    const blank = setup((w) => (w.behaviour.startFails = " "));
    await expect(blank.orchestrator.connect()).rejects.toThrow("连接失败");
    expect(blank.world.state.errorMessage).toBe("连接失败");
  });
});

describe("disconnect", () => {
  it("releases the proxy, stops the engine and goes idle", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.calls.length = 0;
    await orchestrator.disconnect();
    expect(world.calls).toEqual(["clear_system_proxy", "stop_singbox"]);
    expect(world.state).toEqual({
      running: false,
      connecting: false,
      phase: "idle",
      errorMessage: null,
      lastSubscribeBody: null,
    });
  });

  it("passes a failing stop on and leaves the state", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.behaviour.stopFails = "kill failed";
    await expect(orchestrator.disconnect()).rejects.toThrow("kill failed");
    expect(world.state.phase).toBe("connected");
  });

  it.each(["write_singbox_config", "start_singbox(false)", "singbox_status"])(
    "during a connect (at %s) leaves idle with no engine and no proxy",
    async (step) => {
      const { world, orchestrator } = setup();
      world.block(step);
      const connecting = orchestrator.connect();
      await settle();
      expect(world.calls).toContain(step);
      const disconnecting = orchestrator.disconnect();
      await settle();
      world.release(step);
      await disconnecting;
      await connecting.catch(() => undefined);
      await settle();
      expect(world.state).toMatchObject({
        running: false,
        connecting: false,
        phase: "idle",
        errorMessage: null,
      });
      expect(world.engine.running).toBe(false);
      expect(world.proxySet).toBe(false);
      // Nothing of the old connect ran after the disconnect's stop.
      const stopAt = world.calls.lastIndexOf("stop_singbox");
      expect(world.calls.slice(stopAt + 1).filter((c) => !c.startsWith("singbox_status"))).toEqual([]);
    },
  );

  it("ends a superseded connect's mode retries at once instead of after 10 s", async () => {
    const { world, orchestrator } = setup((w) => (w.behaviour.restDown = true));
    const restFor = world.restFor.bind(world);
    let disconnecting: Promise<void> | undefined;
    world.restFor = (endpoint) => ({
      request: (method, path, body) => {
        disconnecting ??= orchestrator.disconnect();
        return restFor(endpoint).request(method, path, body);
      },
    });
    const startedAt = world.clock.now();
    await orchestrator.connect();
    await disconnecting;
    expect(world.rest.length).toBeLessThan(3);
    expect(world.clock.now() - startedAt).toBeLessThan(1000);
    expect(world.state).toMatchObject({ running: false, phase: "idle" });
    expect(world.engine.running).toBe(false);
  });
});

describe("switchLine", () => {
  it("while disconnected only stores the selection", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.switchLine(LINE_JP1);
    expect(world.session.selectedLineJson).toBe(LINE_JP1);
    expect(world.calls).toEqual(["persist line"]);
    expect(world.state.phase).toBe("idle");
  });

  it("while connected switches the selector without a restart", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.calls.length = 0;
    world.rest.length = 0;
    await orchestrator.switchLine(LINE_JP1);
    expect(world.engine.now).toBe("JP-1");
    expect(world.calls).toEqual(["singbox_status", "persist line"]);
    expect(world.rest).toContain('PUT /proxies/proxy-selector {"name":"JP-1"}');
    expect(world.state).toMatchObject({ running: true, connecting: false, phase: "connected" });
  });

  it("to the line the selector already holds makes no PUT", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.rest.length = 0;
    await orchestrator.switchLine(LINE_HK1);
    expect(world.rest.filter((r) => r.startsWith("PUT"))).toEqual([]);
    expect(world.state.phase).toBe("connected");
  });

  it.each([
    ["a hot switch", true, { running: true, phase: "connected", errorMessage: null }, "JP-1"],
    ["a restart", false, { running: true, phase: "error", errorMessage: "disk full" }, "HK-1"],
  ])("never stays connecting when the selection cannot be saved (%s)", async (_name, hot, state, now) => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    if (!hot) world.behaviour.selectorStuck = true;
    world.settingsWriteFails = "disk full";
    await expect(orchestrator.switchLine(LINE_JP1)).rejects.toThrow("disk full");
    expect(world.state).toMatchObject({ ...state, connecting: false });
    expect(world.engine.now).toBe(now);
    expect(world.engine.running).toBe(true);
    expect(world.session.selectedLineJson).not.toBe(LINE_JP1);
  });

  it("restarts when the engine is gone, and fails back to idle-stopped when the restart fails", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.engine.running = false; // the engine died meanwhile
    world.behaviour.startFails = "failed to spawn sing-box: Permission denied";
    await expect(orchestrator.switchLine(LINE_JP1)).rejects.toThrow(
      "failed to spawn sing-box: Permission denied",
    );
    expect(world.state).toMatchObject({
      running: false,
      connecting: false,
      phase: "error",
      lastSubscribeBody: null,
    });
    expect(world.calls.slice(-2)).toEqual(["clear_system_proxy", "stop_singbox"]);
    expect(world.session.selectedLineJson).toBe(LINE_JP1);
  });
});

describe("mode switches", () => {
  it("global mode on while connected costs one PATCH and no restart", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.calls.length = 0;
    world.rest.length = 0;
    world.session.clashGlobal = true;
    await orchestrator.applyGlobalMode(true);
    expect(world.rest.filter((r) => r.startsWith("PATCH"))).toEqual(['PATCH /configs {"mode":"Global"}']);
    expect(world.calls).toEqual([]);
    expect(world.state.phase).toBe("connected");
  });

  it("does nothing while not running", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.applyGlobalMode(true);
    await orchestrator.applyTunMode(true);
    expect(world.calls).toEqual([]);
    expect(world.rest).toEqual([]);
  });

  it("TUN always restarts; a failed TUN switch restores the stored flag", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.calls.length = 0;
    world.session.tunMode = true; // the screen persisted it first
    world.behaviour.startFails = "TUN 模式尚未支持";
    await expect(orchestrator.applyTunMode(true)).rejects.toThrow("TUN 模式尚未支持");
    expect(world.calls).toContain("start_singbox(true)");
    expect(world.session.tunMode).toBe(false);
    expect(world.state).toMatchObject({
      connecting: false,
      phase: "error",
      errorMessage: "TUN 模式尚未支持",
    });

    world.behaviour.startFails = null;
    world.session.tunMode = false;
    world.state = { ...world.state, running: true };
    world.calls.length = 0;
    await orchestrator.applyTunMode(false);
    expect(world.calls).toContain("start_singbox(false)");
    expect(world.calls).toContain("set_system_proxy(127.0.0.1:15490)");
    expect(world.fetches).toBe(1); // the running body is reused
  });
});

describe("a failed TUN switch", () => {
  it("that left no engine running (the prompt was refused) ends the connection", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    expect(world.proxySet).toBe(true);
    world.calls.length = 0;
    world.session.tunMode = true;
    world.behaviour.startFails = "未获得管理员授权，无法开启 TUN 模式";
    await expect(orchestrator.applyTunMode(true)).rejects.toThrow("未获得管理员授权，无法开启 TUN 模式");
    expect(world.session.tunMode).toBe(false);
    expect(world.calls.slice(-3)).toEqual(["singbox_status", "clear_system_proxy", "stop_singbox"]);
    expect(world.proxySet).toBe(false);
    expect(world.state).toMatchObject({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: "未获得管理员授权，无法开启 TUN 模式",
    });
  });

  it("before the engine was touched keeps the running connection", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.calls.length = 0;
    world.state = { ...world.state, lastSubscribeBody: null };
    world.session.clientToken = "";
    world.session.tunMode = true;
    await expect(orchestrator.applyTunMode(true)).rejects.toThrow("未保存 client token，无法切换 TUN 模式");
    expect(world.calls).toEqual(["singbox_status"]);
    expect(world.engine.running).toBe(true);
    expect(world.proxySet).toBe(true);
    expect(world.state).toMatchObject({ running: true, connecting: false, phase: "error" });
  });
});

describe("a failed switch whose flag cannot be set back", () => {
  it("still ends the action with its own message", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.behaviour.startFails = "TUN 模式尚未支持";
    world.settingsWriteFails = "disk full";
    await expect(orchestrator.applyTunMode(true)).rejects.toThrow("TUN 模式尚未支持");
    expect(world.state).toMatchObject({
      connecting: false,
      phase: "error",
      errorMessage: "TUN 模式尚未支持",
    });
  });
});

describe("refreshStatus", () => {
  it("reports an engine that ended by itself", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.engine.running = false;
    await orchestrator.refreshStatus();
    expect(world.state.running).toBe(false);
  });

  const reasons = [
    ["the host's reason", "sing-box 异常退出 code=None", "sing-box 异常退出 code=None"],
    ["no reason", null, ENGINE_LOST_MESSAGE],
    ["a blank reason", "  ", ENGINE_LOST_MESSAGE],
  ] as const;
  for (const [what, lastError, shown] of reasons) {
    it(`an engine lost under a connection ends it with ${what} and releases the proxy`, async () => {
      const { world, orchestrator } = setup();
      await orchestrator.connect();
      world.engine.running = false;
      world.engine.lastError = lastError;
      world.calls.length = 0;
      await orchestrator.refreshStatus();
      expect(world.state).toEqual({
        running: false,
        connecting: false,
        phase: "error",
        errorMessage: shown,
        lastSubscribeBody: null,
      });
      expect(world.proxySet).toBe(false);
      expect(world.calls).toEqual(["singbox_status", "clear_system_proxy", "stop_singbox"]);

      // Connecting again works and clears the message.
      await orchestrator.connect();
      expect(world.state).toMatchObject({ running: true, phase: "connected", errorMessage: null });
      expect(world.proxySet).toBe(true);
    });
  }

  it("leaves an idle or a connecting store as it is but for `running`", async () => {
    const { world, orchestrator } = setup();
    world.engine.lastError = "sing-box 异常退出 code=Some(1)";
    await orchestrator.refreshStatus();
    expect(world.state).toMatchObject({ running: false, phase: "idle", errorMessage: null });
    expect(world.calls).toEqual(["singbox_status"]);

    world.block("singbox_status");
    const connecting = orchestrator.connect();
    await settle();
    const refreshing = orchestrator.refreshStatus();
    world.release("singbox_status");
    await Promise.all([connecting, refreshing]);
    expect(world.state).toMatchObject({ running: true, phase: "connected", errorMessage: null });
    expect(world.proxySet).toBe(true);
  });

  it("a disconnect while the status is asked for wins", async () => {
    const { world, orchestrator } = setup();
    await orchestrator.connect();
    world.engine.running = false;
    world.block("singbox_status");
    const refreshing = orchestrator.refreshStatus();
    await settle();
    await orchestrator.disconnect();
    world.release("singbox_status");
    await refreshing;
    expect(world.state).toMatchObject({ running: false, phase: "idle", errorMessage: null });
  });
});
