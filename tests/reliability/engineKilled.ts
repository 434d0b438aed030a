// The engine killed (SIGKILL) while connected in plain mode. At the first status poll that finds
// it gone, the connection store must show the error (and have released the desktop proxy that
// pointed at it); connecting again must work and carry traffic.
import { ENGINE_LOST_MESSAGE } from "../../ui/core/connection";
import {
  desktopProxy,
  fetchThroughEngine,
  lineJson,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import type { Harness } from "../support/harness";
import { connectionOn } from "./support";
import { check, sleep, type Trial } from "./trial";

/** The connection screen's status poll: the orchestrator's interval. */
const POLL_MS = 200;

interface Shared {
  world: LoopbackWorld;
  harness: Harness;
}

export const engineKilledTrial: Trial = {
  name: "engine killed while connected",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 90_000, long: 400_000 },

  async setup(): Promise<Shared> {
    const world = await startLoopbackWorld();
    return { world, harness: await startHost(world) };
  },

  async run(ctx, shared) {
    const { world, harness } = shared as Shared;
    const handle = connectionOn(harness, {
      clientToken: world.token,
      selectedLineJson: lineJson(ctx.index % 3),
      clashGlobal: false,
      tunMode: false,
    });
    const store = handle.useStore;
    await store.getState().connect();
    const { pid } = (await harness.invoke("singbox_status")) as { pid: number };
    await sleep(Math.round(ctx.random() * 1000));
    process.kill(pid, "SIGKILL");

    // Poll as the screen does, until the host reports the engine gone: that poll shows it.
    let polls = 0;
    for (;;) {
      await sleep(POLL_MS);
      polls += 1;
      await store.getState().refreshStatus();
      const status = (await harness.invoke("singbox_status")) as { running: boolean };
      if (!status.running) break;
      check(polls < 25, "the host still reports the killed engine after 5 s");
    }
    // The poll that found it gone may have come just before the host noticed: one more at most.
    if (store.getState().phase !== "error") {
      await sleep(POLL_MS);
      polls += 1;
      await store.getState().refreshStatus();
    }
    const state = store.getState();
    ctx.note(`${polls} poll(s), "${state.errorMessage}"`);
    check(state.phase === "error" && !state.running && !state.connecting, `state ${JSON.stringify(state)}`);
    check(
      state.errorMessage === ENGINE_LOST_MESSAGE || /^sing-box /.test(state.errorMessage ?? ""),
      "no error shown",
    );
    check(desktopProxy(world, "mode") === "'none'", "the desktop proxy still points at the dead engine");

    await store.getState().connect();
    check(store.getState().running && store.getState().errorMessage === null, "connecting again failed");
    check(desktopProxy(world, "mode") === "'manual'", "connecting again did not set the proxy");
    const answer = await fetchThroughEngine(world, `site-${ctx.index}.orvyn.test`);
    check(answer === "hello through the line", `traffic after reconnecting: ${answer}`);
    await store.getState().disconnect();
  },

  async teardown(shared) {
    const s = shared as Shared | undefined;
    if (!s) return;
    await stopHost(s.harness);
    await s.world.close();
  },
};
