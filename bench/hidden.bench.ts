// The program as it spends most of its life: connected, its window hidden in the tray. Against
// the reference window (bench/reference_window.cpp on its one-line page) hidden for the same time
// in the same run, one after the other (side by side, the two would share the web view's library
// pages and each PSS would hold half of them):
//   - PSS of all the program's processes but the engine (the engine counted apart) at the end;
//   - CPU of the program's processes (host + web + network) over the hidden time;
//   - wake-ups of the web process (its threads' context switches) per second;
//   - then, shown again several times, the time from the window being shown (the page told it is
//     visible) to the screen painted (two animation frames later).
// The program starts from a saved session with a picked line (it connects by itself, as for a
// returning user) under a stand-in tray host, so that its close button hides the window; the
// reference window hides on SIGUSR1 and shows on SIGUSR2. Every launch gets fresh folders and its
// own session bus with an unlocked keyring; the paint probe (bench/paint_probe.cpp) is preloaded
// into both and reports the paints. Neither runs under WebDriver.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" npx tsx bench/hidden.bench.ts
//     [--minutes M] (default 10)  [--shows N] (default 5)  [--long] (also an hour: PSS growth)  [--json]
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  appBinary,
  buildDir,
  clickTrayItem,
  fakeTrayHost,
  forgetAccessibilityBus,
  mainWindows,
  makeSandbox,
  trayRecord,
  waitFor,
  x11,
  type Sandbox,
} from "../tests/e2e/support/desktop";
import { SANDBOX_KEYRING_PASSWORD, assertDemoBuild } from "../tests/e2e/support/world";
import { runBench } from "./benchMain";
import { SESSION_SCRIPT, childrenOf, memoryOf, statOf } from "./processTree";
import { connectionTargets, paintProbeScript } from "./paintProbe";
import { captureSnapshots } from "./snapshot";

const args = process.argv.slice(2);
const option = (name: string, fallback: number) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const json = args.includes("--json");
const long = args.includes("--long");
const MINUTES = option("--minutes", 10);
const SHOWS = option("--shows", 5);
const LONG_MINUTES = 60;
const referenceBinary = path.join(buildDir, "reference_window");
const probeLibrary = path.join(buildDir, "libpaint_probe.so");
const TICKS_PER_S = 100; // USER_HZ on Linux
/** After hiding, before the measurement: the page closes its stream, the host releases memory. */
const SETTLE_MS = 15_000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function pssMB(pid: number): number {
  return memoryOf(pid).pss;
}

/** Context switches of each thread of a process, by thread id. */
function switchesByThread(pid: number): Map<string, number> {
  const out = new Map<string, number>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
      const count = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
      out.set(tid, count("voluntary_ctxt_switches") + count("nonvoluntary_ctxt_switches"));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/** Wake-ups between two readings: each thread's switches since the first (all of a new thread's). */
function wakeups(before: Map<string, number>, after: Map<string, number>): number {
  let n = 0;
  for (const [tid, count] of after) n += count - (before.get(tid) ?? 0);
  return n;
}

/** One launch: its sandbox, the program's process and what it printed. */
class Launch {
  readonly sb: Sandbox;
  readonly child: ChildProcess;
  private out = "";

  constructor(
    readonly command: string[],
    probe: string,
    options: { session?: string; trayHost?: boolean },
  ) {
    this.sb = makeSandbox();
    Object.assign(this.sb.env, {
      GSETTINGS_BACKEND: "dconf",
      ORVYN_BENCH_KEYRING_PASSWORD: SANDBOX_KEYRING_PASSWORD,
      ORVYN_BENCH_PRELOAD: probeLibrary,
      ORVYN_PAINT_PROBE_SCRIPT: probe,
      ...(options.trayHost
        ? { ORVYN_BENCH_TRAY_HOST: fakeTrayHost, ORVYN_BENCH_TRAY_RECORD: trayRecord(this.sb) }
        : {}),
    });
    if (options.session)
      cpSync(path.join(options.session, "data"), this.sb.env.XDG_DATA_HOME ?? "", { recursive: true });
    forgetAccessibilityBus();
    this.child = spawn("dbus-run-session", ["--", "sh", "-c", SESSION_SCRIPT, "session", ...command], {
      env: this.sb.env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.child.stdout?.on("data", (d: Buffer) => (this.out += d.toString()));
    this.child.stderr?.on("data", (d: Buffer) => (this.out += d.toString()));
  }

  output(): string {
    return this.out;
  }

  /** The program's process (the session's child named after it, as the kernel keeps the name). */
  pid(): number {
    const name = path.basename(this.command[0] ?? "").slice(0, 15);
    const found = childrenOf(this.child.pid ?? -1).find((p) => {
      try {
        return statOf(p).name === name;
      } catch {
        return false;
      }
    });
    if (found === undefined) throw new Error(`${name} is not running:\n${this.out.slice(-2000)}`);
    return found;
  }

  /** The program and its processes (web, network, …), the engine left out. */
  processes(): number[] {
    const pid = this.pid();
    // The stand-in tray host stands for the desktop's, which is not the program's.
    return [pid, ...childrenOf(pid).filter((p) => !["sing-box", "fake-tray-host"].includes(statOf(p).name))];
  }

  webProcess(): number {
    const found = childrenOf(this.pid()).find((p) => statOf(p).name.startsWith("WebKitWebProces"));
    if (found === undefined) throw new Error(`${this.command[0]} has no web process`);
    return found;
  }

  engine(): number | undefined {
    return childrenOf(this.pid()).find((p) => statOf(p).name === "sing-box");
  }

  /** Waits for a line of output holding `text`, after the first `skip` such lines. */
  async line(text: string, skip = 0, timeoutMs = 90_000): Promise<string> {
    return waitFor(
      `"${text}" from ${path.basename(this.command[0] ?? "")}`,
      () => this.out.split("\n").filter((l) => l.includes(text))[skip],
      timeoutMs,
    );
  }

  pss(): number {
    return this.processes().reduce((sum, p) => sum + pssMB(p), 0);
  }

  ticks(): number {
    return this.processes().reduce((sum, p) => sum + statOf(p).ticks, 0);
  }

  desktopProxyMode(): string {
    const env: NodeJS.ProcessEnv = { ...this.sb.env, GSETTINGS_BACKEND: "dconf" };
    delete env.DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const r = spawnSync("gsettings", ["get", "org.gnome.system.proxy", "mode"], { env, encoding: "utf8" });
    return r.stdout.trim();
  }

  async stop(): Promise<void> {
    try {
      process.kill(this.pid(), "SIGTERM");
    } catch {
      this.child.kill("SIGTERM");
    }
    await Promise.race([new Promise((r) => this.child.on("exit", r)), sleep(20_000)]);
    this.child.kill("SIGKILL");
    this.sb.cleanup();
  }
}

interface Side {
  hide(): void;
  show(): void;
  launch: Launch;
}

interface Hidden {
  pssMB: number;
  /** PSS by process (its name as the kernel keeps it). */
  byProcess: Record<string, number>;
  cpuPercent: number;
  webWakeupsPerS: number;
}

/** Over `ms` of hidden time: CPU share, web-process wake-ups per second; PSS at the end. */
async function measureHidden(side: Side, ms: number): Promise<Hidden> {
  const web = side.launch.webProcess();
  const from = { ticks: side.launch.ticks(), switches: switchesByThread(web) };
  const began = performance.now();
  await sleep(ms);
  const seconds = (performance.now() - began) / 1000;
  if (side.launch.webProcess() !== web) throw new Error("the web process changed while hidden");
  const byProcess: Record<string, number> = {};
  for (const p of side.launch.processes()) {
    const name = statOf(p).name;
    byProcess[name] = +((byProcess[name] ?? 0) + pssMB(p)).toFixed(1); // several of a name: their sum
  }
  return {
    pssMB: +side.launch.pss().toFixed(1),
    byProcess,
    cpuPercent: +(((side.launch.ticks() - from.ticks) / TICKS_PER_S / seconds) * 100).toFixed(3),
    webWakeupsPerS: +(wakeups(from.switches, switchesByThread(web)) / seconds).toFixed(2),
  };
}

/** Shows the window again `SHOWS` times; the time from shown to painted, each time. */
async function measureShows(side: Side): Promise<number[]> {
  const out: number[] = [];
  for (let n = 0; n < SHOWS; n++) {
    side.show();
    const line = await side.launch.line("shown again, painted after", n, 20_000);
    out.push(Number(/after (\d+) ms/.exec(line)?.[1]));
    await sleep(1000);
    side.hide();
    await sleep(2000);
  }
  return out;
}

async function main(): Promise<void> {
  assertDemoBuild();
  const work = mkdtempSync(path.join(tmpdir(), "orvyn-bench-hidden-"));
  const { snapshots, world } = await captureSnapshots(path.join(work, "snapshots"));
  const launches: Launch[] = [];
  try {
    const probe = path.join(work, "probe.js");
    writeFileSync(probe, paintProbeScript(connectionTargets));

    // One at a time: side by side, the two would share the web view's library pages, and each
    // one's PSS would hold only half of them.
    const reference = new Launch([referenceBinary], probe, {});
    launches.push(reference);
    await reference.line("page ready");
    const referenceSide: Side = {
      launch: reference,
      hide: () => process.kill(reference.pid(), "SIGUSR1"),
      show: () => process.kill(reference.pid(), "SIGUSR2"),
    };
    referenceSide.hide();
    await sleep(SETTLE_MS);
    const refHidden = await measureHidden(referenceSide, MINUTES * 60_000);
    const refShows = await measureShows(referenceSide);
    await reference.stop();
    launches.pop();

    const app = new Launch([appBinary], probe, { session: snapshots.session, trayHost: true });
    launches.push(app);
    await app.line("screen painted");
    // It connects by itself: the engine runs and the desktop proxy points at it.
    await waitFor(
      "the connection",
      () => app.engine() !== undefined && app.desktopProxyMode() === "'manual'",
      60_000,
    );
    await sleep(3000); // the connect's own work (the line's URL test, notices) is over
    const windowOf = () => {
      const found = mainWindows(app.pid()).find((w) => w.mapped);
      if (!found) throw new Error("the program's window is not shown");
      return found;
    };
    const appSide: Side = {
      launch: app,
      hide: () => x11("close", windowOf().id), // with a tray host, closing hides the window
      show: () => clickTrayItem(app.sb, "显示窗口"),
    };
    appSide.hide();
    await waitFor("the window to hide", () => mainWindows(app.pid()).every((w) => !w.mapped), 10_000);
    await sleep(SETTLE_MS);
    const appHidden = await measureHidden(appSide, MINUTES * 60_000);
    if (app.engine() === undefined) throw new Error("the engine ended while the window was hidden");
    const enginePss = +pssMB(app.engine() ?? -1).toFixed(1);
    let growth: { startMB: number; endMB: number; minutes: number } | undefined;
    if (long) {
      await sleep((LONG_MINUTES - MINUTES) * 60_000);
      growth = { startMB: appHidden.pssMB, endMB: +app.pss().toFixed(1), minutes: LONG_MINUTES - MINUTES };
    }
    const appShows = await measureShows(appSide);
    const result = {
      bench: "hidden",
      minutes: MINUTES,
      app: { ...appHidden, enginePssMB: enginePss, showPaintMs: appShows },
      reference: { ...refHidden, showPaintMs: refShows },
      ...(growth ? { growth } : {}),
    };
    if (json) console.log(JSON.stringify(result));
    else {
      const text = (h: Hidden) =>
        `PSS ${h.pssMB} MB (${Object.entries(h.byProcess)
          .map(([n, mb]) => `${n} ${mb}`)
          .join(", ")}), CPU ${h.cpuPercent} % of a core, web-process wake-ups ${h.webWakeupsPerS}/s`;
      console.log(`hidden ${MINUTES} min, connected: program ${text(appHidden)}; engine PSS ${enginePss} MB`);
      console.log(`hidden ${MINUTES} min: reference window ${text(refHidden)}`);
      console.log(
        `shown again → painted: program ${appShows.join(", ")} ms; reference ${refShows.join(", ")} ms`,
      );
      if (growth)
        console.log(
          `PSS after ${MINUTES} min ${growth.startMB} MB, after ${LONG_MINUTES} min ${growth.endMB} MB`,
        );
    }
  } finally {
    for (const l of launches) await l.stop().catch(() => undefined);
    await world.close();
    rmSync(work, { recursive: true, force: true });
  }
}

runBench("hidden.bench", main);
