// The engine lost while connected in plain mode: killed (SIGKILL), or ending by itself with an
// error (the substitute's SBSUB_EXIT_AFTER_MS). At the first status poll that finds it gone, the
// connection store must show exactly the host's reason when the host has one ("sing-box 异常退出
// code=Some(1)" for the engine that ended with code 1) and the lost-engine text when it has none
// (a SIGKILL leaves none), and must have released the desktop proxy that pointed at it. After a
// kill, connecting again must work and carry traffic (an engine set to end by itself would end
// again, so those runs stop there).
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
import { check, sleep, type RunContext, type Trial } from "./trial";

/** The connection screen's status poll: the orchestrator's interval. */
const POLL_MS = 200;

interface Shared {
  world: LoopbackWorld;
}

const ENGINE_EXIT_MS = 3_000;

export const engineKilledTrial: Trial = {
  name: "engine killed or ended while connected",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 90_000, long: 500_000 },

  async setup(): Promise<Shared> {
    return { world: await startLoopbackWorld() };
  },

  async run(ctx, shared) {
    const { world } = shared as Shared;
    const ends = ctx.index % 3 === 2;
    ctx.kind(ends ? "ended with code 1" : "killed");
    const harness = await startHost(world, ends ? { SBSUB_EXIT_AFTER_MS: `${ENGINE_EXIT_MS}:1` } : {});
    try {
      await lostWhileConnected(ctx, world, harness, ends);
    } finally {
      await stopHost(harness);
    }
  },

  async teardown(shared) {
    await (shared as Shared | undefined)?.world.close();
  },
};

async function lostWhileConnected(ctx: RunContext, world: LoopbackWorld, harness: Harness, ends: boolean) {
  const handle = connectionOn(harness, {
    clientToken: world.token,
    selectedLineJson: lineJson(ctx.index % 3),
    clashGlobal: false,
    tunMode: false,
  });
  const store = handle.useStore;
  await store.getState().connect();
  const { pid } = (await harness.invoke("singbox_status")) as { pid: number };
  if (!ends) {
    await sleep(Math.round(ctx.random() * 1000));
    process.kill(pid, "SIGKILL");
  }

  // Poll as the screen does: the first poll after the host has noticed the loss (and, for an
  // engine that ended with an error, recorded why: the host records it just after it clears the
  // engine, a moment in which a poll sees no reason yet) must show it.
  let polls = 0;
  for (;;) {
    await sleep(POLL_MS);
    polls += 1;
    const status = (await harness.invoke("singbox_status")) as { running: boolean; lastError: string | null };
    if (!status.running && (!ends || status.lastError !== null)) break;
    check(
      polls < 25 + (ends ? ENGINE_EXIT_MS / POLL_MS : 0),
      "the host still reports the lost engine after 5 s",
    );
    await store.getState().refreshStatus();
    check(store.getState().running, "the connection ended while the host still reports the engine");
  }
  await store.getState().refreshStatus();
  const state = store.getState();
  // The host's own reason when it has one (a SIGKILL leaves none), else the lost-engine text.
  const { lastError } = (await harness.invoke("singbox_status")) as { lastError: string | null };
  const expected = lastError?.trim() ? lastError : ENGINE_LOST_MESSAGE;
  ctx.note(`${polls} poll(s), "${state.errorMessage}"`);
  check(state.phase === "error" && !state.running && !state.connecting, `state ${JSON.stringify(state)}`);
  check(
    lastError === (ends ? "sing-box 异常退出 code=Some(1)" : null),
    `the host's last error is ${JSON.stringify(lastError)}`,
  );
  check(
    state.errorMessage === expected,
    `the error shown is ${JSON.stringify(state.errorMessage)}, not ${JSON.stringify(expected)}`,
  );
  check(desktopProxy(world, "mode") === "'none'", "the desktop proxy still points at the dead engine");
  if (ends) return;

  await store.getState().connect();
  check(store.getState().running && store.getState().errorMessage === null, "connecting again failed");
  check(desktopProxy(world, "mode") === "'manual'", "connecting again did not set the proxy");
  const answer = await fetchThroughEngine(world, `site-${ctx.index}.orvyn.test`);
  check(answer === "hello through the line", `traffic after reconnecting: ${answer}`);
  await store.getState().disconnect();
}
