// The observable connection store over the orchestrator: state changes reach subscribers, the
// session attached later is what the actions read and write, and a stale mark names the account.
import { describe, expect, it } from "vitest";
import {
  CONNECT_PHASES,
  FakeWorld,
  LINE_HK1,
  LINE_JP1,
  recordPhases,
} from "../core/testdata/connectionWorld";
import { createConnectionStore } from "./connectionStore";

function setup() {
  const world = new FakeWorld();
  const deps = world.deps();
  const staleFor: string[] = [];
  const handle = createConnectionStore({
    host: deps.host,
    rest: (endpoint) => deps.rest(endpoint),
    clock: deps.clock,
    fetchSubscribe: (token) => deps.fetchSubscribe(token),
    directList: () => deps.directList(),
    platform: () => deps.platform(),
    generateSecret: () => deps.generateSecret(),
    markSubscribeStale: (auth) => staleFor.push(auth),
  });
  handle.attachSession({ ...deps.session, authData: () => "auth-7" });
  return { world, handle, staleFor };
}

describe("connection store", () => {
  it("publishes every phase of a connect and ends connected with the attached session's line", async () => {
    const { world, handle, staleFor } = setup();
    world.session.selectedLineJson = LINE_JP1;
    const seen = recordPhases(handle.useStore);
    await handle.useStore.getState().connect();
    expect(seen).toEqual(CONNECT_PHASES);
    expect(handle.useStore.getState()).toMatchObject({
      running: true,
      connecting: false,
      errorMessage: null,
    });
    expect(world.engine.now).toBe("JP-1");
    expect(staleFor).toEqual(["auth-7"]);
  });

  it("writes the selection through the session and keeps a failure's message", async () => {
    const { world, handle } = setup();
    world.session.selectedLineJson = "";
    await expect(handle.useStore.getState().connect()).rejects.toThrow("请先选择线路");
    expect(handle.useStore.getState()).toMatchObject({ phase: "error", errorMessage: "请先选择线路" });
    await handle.useStore.getState().switchLine(LINE_HK1);
    expect(world.session.selectedLineJson).toBe(LINE_HK1);
  });

  it("reset drops the state of an action still in progress", async () => {
    const { world, handle } = setup();
    world.session.selectedLineJson = LINE_JP1;
    world.fetchDelayMs = 1000;
    const pending = handle.useStore.getState().connect();
    handle.orchestrator.reset();
    expect(handle.useStore.getState().phase).toBe("idle");
    await pending;
    expect(handle.useStore.getState()).toMatchObject({ phase: "idle", running: false, connecting: false });
    expect(world.calls).not.toContain("start_singbox(false)");
  });
});
