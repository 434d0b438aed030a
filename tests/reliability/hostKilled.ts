// The host killed (SIGKILL) while connected in plain mode, at a random point of the connect or
// of the connected time. The next start must turn the desktop proxy off, no engine may survive
// it, the engine's ports must be free, and "settings.json" must parse with the selected line and
// the modes as they were written.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { settingsKeys } from "../../ui/stores/settingsKeys";
import {
  desktopProxy,
  lineJson,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import {
  PLAIN_ENGINE_PORTS,
  busyPorts,
  connectionOn,
  enginesIn,
  readSettingsFile,
  settingsOn,
} from "./support";
import { check, sleep, type Trial } from "./trial";

interface Shared {
  world: LoopbackWorld;
  /** How long one connect takes here (measured once): the window of the kills within a connect. */
  connectMs: number;
}

const startOptions = (root: string) => ({ root, extraArgs: ["--setup-hook", "yes"] });

export const hostKilledTrial: Trial = {
  name: "host killed while connected (plain mode, SIGKILL)",
  runs: { quick: 4, long: 20 },
  budgetMs: { quick: 120_000, long: 600_000 },

  async setup(): Promise<Shared> {
    const world = await startLoopbackWorld();
    const harness = await startHost(world);
    try {
      const handle = connectionOn(harness, {
        clientToken: world.token,
        selectedLineJson: lineJson(0),
        clashGlobal: false,
        tunMode: false,
      });
      const started = performance.now();
      await handle.useStore.getState().connect();
      const connectMs = performance.now() - started;
      await handle.useStore.getState().disconnect();
      return { world, connectMs };
    } finally {
      await stopHost(harness);
    }
  },

  async run(ctx, shared) {
    const { world, connectMs } = shared as Shared;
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

      const handle = connectionOn(first, {
        clientToken: world.token,
        selectedLineJson: line,
        clashGlobal,
        tunMode: false,
      });
      const withinConnect = ctx.index % 2 === 0;
      const connecting = handle.useStore.getState().connect();
      connecting.catch(() => undefined); // a connect cut off by the kill fails, as it should
      let delay: number;
      if (withinConnect) {
        delay = Math.round(ctx.random() * connectMs);
        await sleep(delay);
      } else {
        await connecting.catch((error: Error) => {
          throw new Error(
            `the connect before the kill failed: ${error.message}\n${first.log().slice(-3000)}`,
          );
        });
        delay = Math.round(ctx.random() * 2000);
        await sleep(delay);
      }
      const proxyBefore = desktopProxy(world, "mode");
      ctx.note(`${withinConnect ? "within the connect" : "connected"} +${delay} ms, proxy ${proxyBefore}`);
      await first.crash();

      // The next start, on the same folders.
      const next = await startHost(world, {}, startOptions(root));
      try {
        const status = (await next.invoke("singbox_status")) as { running: boolean };
        const mode = desktopProxy(world, "mode");
        check(mode === "'none'", `the desktop proxy is ${mode} after the next start`);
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
        check(stored[settingsKeys.clashGlobal] === clashGlobal, "the global mode changed");
        check(stored[settingsKeys.tunMode] === false, "the TUN mode changed");
        if (proxyBefore === "'manual'") {
          check(
            next.log().includes("cleared stale system proxy 127.0.0.1:15490"),
            "no stale-proxy line in the log",
          );
        }

        // And the next connect works.
        const again = connectionOn(next, {
          clientToken: world.token,
          selectedLineJson: line,
          clashGlobal,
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
