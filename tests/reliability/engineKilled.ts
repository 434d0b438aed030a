// The engine lost while connected in plain mode: killed (SIGKILL), or ending by itself with an
// error (the substitute's SBSUB_EXIT_AFTER_MS). The first status poll that finds it gone must end
// the connection showing exactly the host's reason that poll carried, or the lost-engine text
// when it carried none (a poll before the host had recorded why), and the desktop proxy that
// pointed at it must be released; the host's reason for the engine that ended is
// "sing-box 异常退出 code=Some(1)", for the killed one "sing-box 已停止运行，连接已断开".
// After a kill, connecting again must work and carry traffic (an engine set to end by itself
// would end again, so those runs stop there).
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
  // The status the store got at its last poll: what its error must come from.
  let seen: { running: boolean; lastError?: string | null } | null = null;
  const handle = connectionOn(
    harness,
    {
      clientToken: world.token,
      selectedLineJson: lineJson(ctx.index % 3),
      clashGlobal: false,
      tunMode: false,
    },
    undefined,
    (host) => ({
      ...host,
      singboxStatus: async () => (seen = await host.singboxStatus()),
    }),
  );
  const store = handle.useStore;
  await store.getState().connect();
  const { pid } = (await harness.invoke("singbox_status")) as { pid: number };
  if (!ends) {
    await sleep(Math.round(ctx.random() * 1000));
    process.kill(pid, "SIGKILL");
  }

  // Poll as the screen does: the first poll that finds the engine gone must show it.
  let polls = 0;
  for (;;) {
    await sleep(POLL_MS);
    polls += 1;
    await store.getState().refreshStatus();
    if (!store.getState().running) break;
    check(
      polls < 25 + (ends ? ENGINE_EXIT_MS / POLL_MS : 0),
      "the connection still shows the lost engine running after 5 s",
    );
  }
  const state = store.getState();
  const found = seen as { running: boolean; lastError?: string | null } | null;
  check(found !== null && !found.running, "the connection ended on a poll that saw the engine running");
  // The exact texts a user reads: the host's reason when that poll had one, else the lost-engine text.
  const expected = found.lastError?.trim() ? found.lastError : "sing-box 已停止运行，连接已断开";
  const { lastError } = (await harness.invoke("singbox_status")) as { lastError: string | null };
  ctx.note(
    `${polls} poll(s), "${state.errorMessage}"${ends && !found.lastError ? " (the poll came before the host had recorded why)" : ""}`,
  );
  check(state.phase === "error" && !state.running && !state.connecting, `state ${JSON.stringify(state)}`);
  check(
    lastError === (ends ? "sing-box 异常退出 code=Some(1)" : "sing-box 已停止运行，连接已断开"),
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
