// The connection after the machine moved: a wake or a network change checks an established
// connection and repairs it (plain mode: a reconnect with the same line and modes from the body
// the engine ran with; TUN mode: the connection ends through the guard), the engine's own end
// while asleep waits for the wake's check, and a guard that gave up is a notice.
import { describe, expect, it } from "vitest";
import { FakeWorld } from "../testdata/connectionWorld";
import { createConnectionOrchestrator } from "./orchestrator";
import { PROXY_GUARD_STOPPED_MESSAGE, TUN_CHECK_FAILED_MESSAGE } from "./repair";

async function connected(configure?: (w: FakeWorld) => void) {
  const world = new FakeWorld();
  configure?.(world);
  const notices: string[] = [];
  const deps = { ...world.deps(), notify: (m: string) => notices.push(m) };
  const orchestrator = createConnectionOrchestrator(deps, world.setState, world.getState);
  await orchestrator.connect();
  world.calls.length = 0;
  world.rest.length = 0;
  world.phases.length = 0;
  return { world, orchestrator, notices };
}

const CONNECTED = { running: true, connecting: false, phase: "connected", errorMessage: null };
const starts = (w: FakeWorld) => w.calls.filter((c) => c.startsWith("start_singbox"));

describe("after a wake or a network change", () => {
  it("a connection whose line carries traffic is left alone", async () => {
    const { world, orchestrator } = await connected();
    await orchestrator.handleMachineEvent({ kind: "wake" });
    await orchestrator.handleMachineEvent({ kind: "network", online: true });
    expect(world.calls).toEqual(["singbox_status", "singbox_status"]);
    expect(world.rest.filter((r) => r.includes("/delay?"))).toHaveLength(2);
    expect(world.state).toMatchObject(CONNECTED);
  });

  it("plain mode: an engine gone during the sleep is reconnected from the body it ran with", async () => {
    const { world, orchestrator } = await connected();
    await orchestrator.handleMachineEvent({ kind: "sleep" });
    world.engine.running = false;
    world.engine.lastError = "sing-box 已停止运行，连接已断开";
    world.proxySet = false; // the host's safety net cleared it
    // Told while asleep: the wake's check takes care of it.
    await orchestrator.handleMachineEvent({ kind: "engineStopped" });
    expect(world.calls).toEqual([]);
    await orchestrator.handleMachineEvent({ kind: "wake" });
    expect(starts(world)).toEqual(["start_singbox(false)"]);
    expect(world.fetches).toBe(1); // the account service was not asked again
    expect(world.proxySet).toBe(true);
    expect(world.state).toEqual({ ...CONNECTED, lastSubscribeBody: world.subscription });
    expect(world.engine).toMatchObject({ running: true, now: "HK-1", mode: "Rule" });
  });

  it("plain mode: a line that carries nothing while the network is up is reconnected", async () => {
    const { world, orchestrator } = await connected((w) => (w.session.clashGlobal = true));
    world.behaviour.lineDown = true;
    await orchestrator.handleMachineEvent({ kind: "network", online: true });
    expect(world.rest.filter((r) => r.includes("/delay?"))).toHaveLength(3);
    expect(starts(world)).toEqual(["start_singbox(false)"]);
    expect(world.engine.mode).toBe("Global"); // the same modes
    expect(world.state).toMatchObject(CONNECTED);
  });

  it("no reconnect while the network is down; the change that brings it back checks again", async () => {
    const { world, orchestrator } = await connected();
    world.behaviour.lineDown = true;
    await orchestrator.handleMachineEvent({ kind: "network", online: false });
    expect(starts(world)).toEqual([]);
    expect(world.state).toMatchObject(CONNECTED);
    world.behaviour.lineDown = false;
    await orchestrator.handleMachineEvent({ kind: "network", online: true });
    expect(starts(world)).toEqual([]);
  });

  it("a reconnect that fails ends as a failed connect with its text and the proxy released", async () => {
    const { world, orchestrator } = await connected();
    world.engine.running = false;
    world.behaviour.startFails = "failed to spawn sing-box: Permission denied";
    await orchestrator.handleMachineEvent({ kind: "wake" });
    expect(world.state).toEqual({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: "failed to spawn sing-box: Permission denied",
      lastSubscribeBody: null,
    });
    expect(world.proxySet).toBe(false);
    expect(world.calls.at(-2)).toBe("clear_system_proxy");
  });

  it("TUN mode: a failed check ends the connection through the guard, never a prompt", async () => {
    const { world, orchestrator } = await connected((w) => (w.session.tunMode = true));
    world.behaviour.lineDown = true;
    await orchestrator.handleMachineEvent({ kind: "network", online: true });
    expect(starts(world)).toEqual([]);
    expect(world.calls).toContain("stop_singbox");
    expect(world.engine.running).toBe(false);
    expect(world.state).toEqual({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: TUN_CHECK_FAILED_MESSAGE,
      lastSubscribeBody: null,
    });
  });

  it("TUN mode: a root engine gone after the wake ends the connection too", async () => {
    const { world, orchestrator } = await connected((w) => (w.session.tunMode = true));
    world.engine.running = false;
    await orchestrator.handleMachineEvent({ kind: "wake" });
    expect(starts(world)).toEqual([]);
    expect(world.state.errorMessage).toBe(TUN_CHECK_FAILED_MESSAGE);
  });

  it("a connection that is not established is not checked", async () => {
    const { world, orchestrator } = await connected();
    await orchestrator.disconnect();
    world.calls.length = 0;
    await orchestrator.handleMachineEvent({ kind: "wake" });
    expect(world.calls).toEqual([]);
  });

  it("a disconnect during the check wins: nothing is reconnected", async () => {
    const { world, orchestrator } = await connected();
    world.behaviour.lineDown = true;
    const check = orchestrator.handleMachineEvent({ kind: "wake" });
    await Promise.resolve();
    await orchestrator.disconnect();
    await check;
    expect(starts(world)).toEqual([]);
    expect(world.state).toMatchObject({ running: false, phase: "idle", errorMessage: null });
  });

  it("events during a check ask for one more check after it, not one each", async () => {
    const { world, orchestrator } = await connected();
    world.block("singbox_status");
    const first = orchestrator.handleMachineEvent({ kind: "wake" });
    await Promise.resolve();
    const more = [
      orchestrator.handleMachineEvent({ kind: "network", online: true }),
      orchestrator.handleMachineEvent({ kind: "network", online: true }),
    ];
    world.release("singbox_status");
    await Promise.all([first, ...more]);
    expect(world.calls.filter((c) => c === "singbox_status")).toHaveLength(2);
  });
});

describe("what the host tells besides", () => {
  it("the engine's own end while awake ends the connection with the host's reason", async () => {
    const { world, orchestrator } = await connected();
    world.engine.running = false;
    world.engine.lastError = "sing-box 异常退出 code=Some(1)";
    await orchestrator.handleMachineEvent({ kind: "engineStopped" });
    expect(world.state).toMatchObject({
      running: false,
      phase: "error",
      errorMessage: "sing-box 异常退出 code=Some(1)",
    });
    expect(starts(world)).toEqual([]);
  });

  it("a proxy guard that gave up is a notice, and the connection stays", async () => {
    const { world, orchestrator, notices } = await connected();
    await orchestrator.handleMachineEvent({ kind: "proxyGuardStopped" });
    expect(notices).toEqual([PROXY_GUARD_STOPPED_MESSAGE]);
    expect(world.state).toMatchObject(CONNECTED);
  });
});
