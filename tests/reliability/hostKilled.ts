// The host killed (SIGKILL) in plain mode at each phase of a connect where something is left to
// clean up, the phase chosen by watching it happen (the host's log, the engine's process, the
// desktop proxy, the connection store), never by a delay alone:
//
//   before the engine    the subscription fetched or the configuration written, or the start's
//                        pause begun: no engine has been spawned;
//   engine, no proxy     the engine runs (its start is in the log) and the desktop proxy is not set;
//   proxy set            the proxy points at the engine, the connect has not finished;
//   connected            the connect has finished.
//
// Runs go through the phases in turn (the long form: 5 in each). At the kill a settings write is
// in flight. No engine may outlive the host; the next start must turn the desktop proxy off (and
// say so when it was set), leave no engine and free the engine's ports; "settings.json" must
// parse, with the selected line and TUN mode as written and the in-flight key old or new; and the
// next connect must work.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import type { HostControl } from "../../ui/core/connection";
import { settingsKeys } from "../../ui/stores/settingsKeys";
import {
  desktopProxy,
  lineJson,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import type { Harness } from "../support/harness";
import {
  PLAIN_ENGINE_PORTS,
  busyPorts,
  connectionOn,
  enginesIn,
  readSettingsFile,
  settingsOn,
} from "./support";
import { check, sleep, waitUntil, type RunContext, type Trial } from "./trial";

interface Shared {
  world: LoopbackWorld;
}

const PHASES = ["before the engine", "engine, no proxy", "proxy set", "connected"] as const;
type Phase = (typeof PHASES)[number];

const ENGINE_STARTED = "sing-box started pid=";
const STALE_PROXY_CLEARED = "cleared stale system proxy 127.0.0.1:15490";

const startOptions = (root: string) => ({ root, extraArgs: ["--setup-hook", "yes"] });
const never = new Promise<never>(() => undefined);

/**
 * Puts itself between the connection store and the host: calls `kill` once the connect reaches
 * the phase (and a random moment within it), and from then on lets no further call through.
 */
function killAt(
  phase: Phase,
  ctx: RunContext,
  harness: Harness,
  kill: (what: string) => Promise<void>,
): (host: HostControl) => HostControl {
  let killing: Promise<void> | null = null;
  const killOnce = (what: string) => (killing ??= kill(what));
  return (host) => {
    // A call made at or after the kill never reaches the host (it would only fail there).
    const gate =
      <A extends unknown[], R>(f: (...a: A) => Promise<R>) =>
      (...a: A): Promise<R> =>
        killing ? killing.then(() => never) : f(...a);
    const wrapped: HostControl = {
      writeSingboxConfig: gate((json: string) => host.writeSingboxConfig(json)),
      startSingbox: gate((tunMode: boolean) => host.startSingbox(tunMode)),
      stopSingbox: gate(() => host.stopSingbox()),
      singboxStatus: gate(() => host.singboxStatus()),
      setSystemProxy: gate((server: string) => host.setSystemProxy(server)),
      clearSystemProxy: gate(() => host.clearSystemProxy()),
    };
    if (phase === "before the engine") {
      // Three moments: the configuration about to be written (the subscription is in), just
      // written, or the start sent and within its pause before the spawn.
      const moment = Math.floor(ctx.random() * 3);
      if (moment === 0) {
        wrapped.writeSingboxConfig = () => killOnce("before the configuration is written").then(() => never);
      } else if (moment === 1) {
        wrapped.writeSingboxConfig = async (json) => {
          await host.writeSingboxConfig(json);
          await killOnce("the configuration written");
          return never;
        };
      } else {
        wrapped.startSingbox = (tunMode) => {
          const delay = Math.round(ctx.random() * 400);
          void sleep(delay).then(() => killOnce(`+${delay} ms into the start's pause`));
          return host.startSingbox(tunMode);
        };
      }
    } else if (phase === "engine, no proxy") {
      // Killed at a random moment after the engine's start shows in the log; a proxy set that
      // comes first waits for the kill.
      wrapped.startSingbox = async (tunMode) => {
        const started = host.startSingbox(tunMode);
        await waitUntil(
          "the engine's start in the log",
          () => harness.log().includes(ENGINE_STARTED),
          10_000,
          10,
        );
        const delay = Math.round(ctx.random() * 300);
        void sleep(delay).then(() => killOnce(`+${delay} ms after the engine started`));
        return started;
      };
      wrapped.setSystemProxy = () => killOnce("the proxy about to be set").then(() => never);
    } else if (phase === "proxy set") {
      // The proxy is set; the answer is held back (so the connect cannot finish) until the kill.
      wrapped.setSystemProxy = async (server) => {
        await host.setSystemProxy(server);
        const delay = Math.round(ctx.random() * 300);
        await sleep(delay);
        await killOnce(`+${delay} ms after the proxy was set`);
        return never;
      };
    }
    return wrapped;
  };
}

export const hostKilledTrial: Trial = {
  name: "host killed at each phase of a connect (plain mode, SIGKILL)",
  runs: { quick: 4, long: 20 },
  budgetMs: { quick: 150_000, long: 700_000 },

  async setup(): Promise<Shared> {
    return { world: await startLoopbackWorld() };
  },

  async run(ctx, shared) {
    const { world } = shared as Shared;
    const phase = PHASES[ctx.index % PHASES.length]!;
    ctx.kind(phase);
    const root = mkdtempSync(path.join(tmpdir(), "orvyn-trial-kill-"));
    try {
      const first = await startHost(world, {}, startOptions(root));
      const line = lineJson(Math.floor(ctx.random() * 3));
      const clashGlobal = ctx.random() < 0.5;
      const settings = settingsOn(first);
      await settings.set(settingsKeys.selectedLine, line);
      await settings.set(settingsKeys.clashGlobal, clashGlobal);
      await settings.set(settingsKeys.tunMode, false);
      await settings.save();

      let killedAt = "";
      let inFlight = "";
      const seen = { spawned: false, engines: 0, proxy: "" };
      const started = performance.now();
      const kill = async (what: string) => {
        killedAt = what;
        // What the phase looks like at the moment of the kill.
        seen.spawned = first.log().includes(ENGINE_STARTED);
        seen.engines = enginesIn(first.dataDir).length;
        seen.proxy = desktopProxy(world, "mode");
        // A settings write in flight when the host dies (the global-mode switch flipped): killed
        // the moment its temporary file shows, or when the write has had a few milliseconds.
        const writing = settings.set(settingsKeys.clashGlobal, !clashGlobal).then(() => settings.save());
        writing.catch(() => undefined);
        const temporary = path.join(first.dataDir, `settings.json.tmp-${first.pid}`);
        const sent = performance.now();
        const limit = ctx.random() * 6;
        let caught = false;
        while (!(caught = existsSync(temporary)) && performance.now() - sent < limit) {
          await new Promise((r) => setImmediate(r));
        }
        const waited = performance.now() - sent;
        await first.crash();
        inFlight = caught
          ? `the settings write's temporary file there`
          : `a settings write sent ${waited.toFixed(1)} ms before`;
      };
      const handle = connectionOn(
        first,
        { clientToken: world.token, selectedLineJson: line, clashGlobal, tunMode: false },
        undefined,
        phase === "connected" ? undefined : killAt(phase, ctx, first, kill),
      );
      const connecting = handle.useStore.getState().connect();
      if (phase === "connected") {
        await connecting.catch((error: Error) => {
          throw new Error(
            `the connect before the kill failed: ${error.message}\n${first.log().slice(-3000)}`,
          );
        });
        const delay = Math.round(ctx.random() * 2000);
        await sleep(delay);
        check(handle.useStore.getState().phase === "connected", "the connection ended before the kill");
        await kill(`+${delay} ms after the connect finished`);
      } else {
        // The kill cuts the connect off (its calls never come back); a connect that ends first
        // never reached the phase.
        const outcome = await Promise.race([
          first.exited.then(() => "killed"),
          connecting.then(
            () => "the connect finished before the kill",
            (error: Error) => `the connect failed before the kill: ${error.message}`,
          ),
        ]);
        if (outcome !== "killed" && killedAt === "")
          throw new Error(`${outcome}\n${first.log().slice(-3000)}`);
        await first.exited;
      }
      const observed = `engine ${seen.spawned ? "spawned" : "not spawned"} (${seen.engines} running), proxy ${seen.proxy}`;
      ctx.note(`${killedAt} (+${(performance.now() - started).toFixed(0)} ms): ${observed}; ${inFlight}`);

      // The phase really was the one chosen.
      const proxySet = seen.proxy === "'manual'";
      check(seen.spawned === (phase !== "before the engine"), `killed in another phase: ${observed}`);
      check(
        seen.spawned === first.log().includes(ENGINE_STARTED),
        "the engine was spawned after the kill was decided",
      );
      check(seen.engines === (seen.spawned ? 1 : 0), `killed in another phase: ${observed}`);
      check(
        proxySet === (phase === "proxy set" || phase === "connected"),
        `killed in another phase: ${observed}`,
      );

      // No engine outlives its host.
      await waitUntil("the engine to end with the host", () => enginesIn(first.dataDir).length === 0, 5_000);

      // The next start, on the same folders.
      const next = await startHost(world, {}, startOptions(root));
      try {
        const status = (await next.invoke("singbox_status")) as { running: boolean };
        const mode = desktopProxy(world, "mode");
        check(mode === "'none'", `the desktop proxy is ${mode} after the next start`);
        check(
          next.log().includes(STALE_PROXY_CLEARED) === proxySet,
          proxySet ? "no stale-proxy line in the log" : "a stale proxy was cleared that was never set",
        );
        const engines = enginesIn(next.dataDir);
        check(engines.length === 0, `engines survived the next start: ${engines.join(", ")}`);
        const busy = await busyPorts(PLAIN_ENGINE_PORTS);
        check(busy.length === 0, `ports still held after the next start: ${busy.join(", ")}`);
        check(!status.running, "the next start reports an engine running");
        const stored = readSettingsFile(next.dataDir);
        check(
          stored[settingsKeys.selectedLine] === line,
          `the selected line is ${String(stored[settingsKeys.selectedLine])}`,
        );
        const global = stored[settingsKeys.clashGlobal];
        check(typeof global === "boolean", `the global mode is ${String(global)}`);
        check(stored[settingsKeys.tunMode] === false, "the TUN mode changed");
        ctx.note(`the in-flight write ${global === clashGlobal ? "was lost whole" : "landed whole"}`);

        // And the next connect works.
        const again = connectionOn(next, {
          clientToken: world.token,
          selectedLineJson: line,
          clashGlobal: global,
          tunMode: false,
        });
        await again.useStore.getState().connect();
        check(desktopProxy(world, "mode") === "'manual'", "the next connect did not set the proxy");
        await again.useStore.getState().disconnect();
      } finally {
        await stopHost(next);
      }
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  },

  async teardown(shared) {
    await (shared as Shared | undefined)?.world.close();
  },
};
