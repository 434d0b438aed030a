// Cold start of the real program against a bare web view, and the idle memory of both, under X.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" npx tsx bench/startup.bench.ts [runs] [--json]
//     [--keep-snapshots DIR]   (a copy of the two snapshots, to look at)
//   (bench/run runs it in a network and process namespace of its own; see bench/README.md)
//
// In the demo world (the program's account service is up), each run launches, in an order that
// turns every run:
//   - the program signed out: the time to its first painted frame (its own "page ready" log line)
//     and to the sign-in screen painted; then, after 3 s, RSS and PSS of it and its processes;
//   - the program with a saved session and a picked line: the time to the connection screen
//     painted (it connects by itself meanwhile, as it does for a returning user);
//   - the reference window (bench/reference_window.cpp) on its one-line page: first painted frame
//     and idle memory; on a static snapshot of the sign-in screen; on one of the connection screen.
// "Painted" is reported by the paint probe (bench/paint_probe.cpp, bench/paintProbe.ts), preloaded
// into every launch alike: the screen's named elements are in the DOM and laid out, and two
// animation frames have passed. The snapshots and the saved session come from the same build at
// the start of the benchmark (bench/snapshot.ts).
//
// Every launch gets fresh folders, its own session bus with an unlocked keyring (as a desktop
// login leaves it) and its own accessibility bus; the clock starts when the program itself is
// started, after those are up. --json prints one line per program for bench/run.
import { spawn } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  appBinary,
  buildDir,
  forgetAccessibilityBus,
  makeSandbox,
  type Sandbox,
} from "../tests/e2e/support/desktop";
import { SANDBOX_KEYRING_PASSWORD, assertDemoBuild } from "../tests/e2e/support/world";
import { connectionTargets, paintProbeScript, signInTargets } from "./paintProbe";
import { runBench } from "./benchMain";
import { SESSION_SCRIPT, childrenOf, memoryOf, statOf } from "./processTree";
import { captureSnapshots } from "./snapshot";

const args = process.argv.slice(2);
const keepAt = args.indexOf("--keep-snapshots");
const keep = keepAt >= 0 ? args.splice(keepAt, 2)[1] : undefined;
const json = args.includes("--json");
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 5);
const referenceBinary = path.join(buildDir, "reference_window");
const probeLibrary = path.join(buildDir, "libpaint_probe.so");
/** How long a launch may take to show what it is waited for. */
const LAUNCH_LIMIT_MS = 90_000;
/** How long the page settles before the idle memory is read. */
const IDLE_MS = 3000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Process {
  pid: number;
  name: string;
  rss: number;
  pss: number;
}

function memory(pid: number): Process {
  return { pid, name: statOf(pid).name, ...memoryOf(pid) };
}

interface Launch {
  /** The program and its arguments. */
  command: string[];
  /**
   * The paint probe's script, with the elements of the screen waited for (a launch that waits for
   * no screen still loads one, so that every launch carries the same probe).
   */
  probe: string;
  /** A saved session's folder to start from. */
  session?: string;
  /** Wait for the program's own "page ready" line. */
  pageReady: boolean;
  /** Wait for the paint probe's line. */
  painted: boolean;
  /** Read the idle memory after the wait. */
  idleMemory: boolean;
}

interface Outcome {
  pageReadyMs?: number;
  paintedMs?: number;
  processes?: Process[];
}

function sandboxFor(launch: Launch): Sandbox {
  const sb = makeSandbox();
  Object.assign(sb.env, {
    GSETTINGS_BACKEND: "dconf",
    ORVYN_BENCH_KEYRING_PASSWORD: SANDBOX_KEYRING_PASSWORD,
    ORVYN_BENCH_PRELOAD: probeLibrary,
    ORVYN_PAINT_PROBE_SCRIPT: launch.probe,
  });
  if (launch.session)
    cpSync(path.join(launch.session, "data"), sb.env.XDG_DATA_HOME ?? "", { recursive: true });
  return sb;
}

async function once(launch: Launch, extraEnv: Record<string, string>): Promise<Outcome> {
  const sb = sandboxFor(launch);
  Object.assign(sb.env, extraEnv);
  forgetAccessibilityBus();
  const child = spawn("dbus-run-session", ["--", "sh", "-c", SESSION_SCRIPT, "session", ...launch.command], {
    env: sb.env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  // The program: the session's child once the script has handed over to it (its name as the
  // kernel keeps it, 15 characters).
  const programOf = () => {
    const name = path.basename(launch.command[0] ?? "").slice(0, 15);
    return childrenOf(child.pid ?? -1).find((pid) => {
      try {
        return statOf(pid).name === name;
      } catch {
        return false; // gone meanwhile
      }
    });
  };
  let out = "";
  let started = 0;
  const outcome: Outcome = {};
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  try {
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(
        () =>
          reject(new Error(`${path.basename(launch.command[0] ?? "")}: nothing after ${LAUNCH_LIMIT_MS} ms`)),
        LAUNCH_LIMIT_MS,
      );
      const check = () => {
        if (
          (!launch.pageReady || outcome.pageReadyMs !== undefined) &&
          (!launch.painted || outcome.paintedMs !== undefined)
        ) {
          clearTimeout(timer);
          resolve();
        }
      };
      let marks = "";
      child.stdout.on("data", (d: Buffer) => {
        const now = performance.now();
        const before = marks;
        marks += d.toString();
        out += d.toString();
        // Each mark counts once, at the moment its line arrives.
        if (!started && marks.includes("bench: starting")) started = now;
        if (!before.includes("page ready") && marks.includes("page ready"))
          outcome.pageReadyMs = now - started;
        if (!before.includes("screen painted") && marks.includes("screen painted"))
          outcome.paintedMs = now - started;
        check();
      });
      child.stderr.on("data", (d: Buffer) => (out += d.toString()));
      child.on("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`${launch.command[0]} ended early (${code ?? signal}):\n${out.slice(-2000)}`));
      });
    });
    if (launch.idleMemory) {
      await sleep(IDLE_MS);
      const program = programOf();
      if (program === undefined) throw new Error(`${launch.command[0]} is not running`);
      outcome.processes = [program, ...childrenOf(program)].map(memory);
    }
    return outcome;
  } finally {
    const program = programOf();
    // SIGTERM is an exit request: the program's exit clean-up runs, as at a quit.
    if (program !== undefined) process.kill(program, "SIGTERM");
    else child.kill("SIGTERM");
    await Promise.race([exited, sleep(20_000)]);
    child.kill("SIGKILL");
    sb.cleanup();
  }
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 === 1 ? s[mid]! : (s[mid - 1]! + s[mid]!) / 2;
}

async function main(): Promise<void> {
  assertDemoBuild();
  const work = mkdtempSync(path.join(tmpdir(), "orvyn-bench-startup-"));
  const { snapshots, world } = await captureSnapshots(path.join(work, "snapshots"));
  try {
    if (keep) {
      mkdirSync(keep, { recursive: true });
      for (const file of [snapshots.signIn, snapshots.connection])
        copyFileSync(file, path.join(keep, path.basename(file)));
    }
    const signInProbe = path.join(work, "probe-sign-in.js");
    const connectionProbe = path.join(work, "probe-connection.js");
    writeFileSync(signInProbe, paintProbeScript(signInTargets));
    writeFileSync(connectionProbe, paintProbeScript(connectionTargets));
    const launches = {
      appSignIn: {
        command: [appBinary],
        probe: signInProbe,
        pageReady: true,
        painted: true,
        idleMemory: true,
      },
      appSession: {
        command: [appBinary],
        probe: connectionProbe,
        session: snapshots.session,
        pageReady: false,
        painted: true,
        idleMemory: false,
      },
      referenceBlank: {
        command: [referenceBinary],
        probe: signInProbe,
        pageReady: true,
        painted: false,
        idleMemory: true,
      },
      referenceSignIn: {
        command: [referenceBinary, snapshots.signIn],
        probe: signInProbe,
        pageReady: false,
        painted: true,
        idleMemory: false,
      },
      referenceConnection: {
        command: [referenceBinary, snapshots.connection],
        probe: connectionProbe,
        pageReady: false,
        painted: true,
        idleMemory: false,
      },
    } satisfies Record<string, Launch>;
    type Name = keyof typeof launches;
    const results = new Map<Name, Outcome[]>();
    const names = Object.keys(launches) as Name[];
    for (let i = 0; i < runs; i++) {
      // The order turns each run, so that a busy moment of the machine hits both programs.
      for (const name of i % 2 === 0 ? names : [...names].reverse()) {
        const outcome = await once(launches[name], world.programEnv);
        results.set(name, [...(results.get(name) ?? []), outcome]);
      }
    }

    const ms = (name: Name, key: "pageReadyMs" | "paintedMs") =>
      (results.get(name) ?? []).map((o) => Math.round(o[key] ?? NaN));
    const total = (name: Name, key: "rss" | "pss") =>
      (results.get(name) ?? []).map((o) => +(o.processes ?? []).reduce((s, p) => s + p[key], 0).toFixed(1));
    const app = {
      bench: "startup",
      program: "app",
      firstPaintMs: ms("appSignIn", "pageReadyMs"),
      signInPaintMs: ms("appSignIn", "paintedMs"),
      connectionPaintMs: ms("appSession", "paintedMs"),
      pssMB: total("appSignIn", "pss"),
      rssMB: total("appSignIn", "rss"),
    };
    const reference = {
      bench: "startup",
      program: "reference",
      firstPaintMs: ms("referenceBlank", "pageReadyMs"),
      signInPaintMs: ms("referenceSignIn", "paintedMs"),
      connectionPaintMs: ms("referenceConnection", "paintedMs"),
      pssMB: total("referenceBlank", "pss"),
      rssMB: total("referenceBlank", "rss"),
    };
    if (json) {
      console.log(JSON.stringify(app));
      console.log(JSON.stringify(reference));
    } else {
      console.log(`cold start, ${runs} runs, medians: program / reference window`);
      const line = (label: string, a: number[], r: number[], unit: string) =>
        console.log(`  ${label.padEnd(40)} ${median(a).toFixed(0)} / ${median(r).toFixed(0)} ${unit}`);
      line("first painted frame", app.firstPaintMs, reference.firstPaintMs, "ms");
      line("sign-in screen painted", app.signInPaintMs, reference.signInPaintMs, "ms");
      line(
        "connection screen painted (saved session)",
        app.connectionPaintMs,
        reference.connectionPaintMs,
        "ms",
      );
      line("idle PSS, all processes", app.pssMB, reference.pssMB, "MB");
      line("idle RSS, all processes", app.rssMB, reference.rssMB, "MB");
      for (const p of results.get("appSignIn")?.at(-1)?.processes ?? [])
        console.log(`    ${p.name.padEnd(22)} RSS ${p.rss.toFixed(1)} MB  PSS ${p.pss.toFixed(1)} MB`);
    }
  } finally {
    await world.close();
    rmSync(work, { recursive: true, force: true });
  }
}

runBench("startup.bench", main);
