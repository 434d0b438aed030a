// Running the real program under the test's X server: private folders and a
// private session bus per launch, so nothing touches the machine's own settings.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, chmodSync, readFileSync, existsSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const repoRoot = path.resolve(import.meta.dirname, "../../..");
export const buildDir = process.env.ORVYN_BUILD_DIR ?? path.join(repoRoot, "build");
export const appBinary = path.join(buildDir, "orvynjs");
export const x11Probe = path.join(buildDir, "x11-probe");
export const windowTitle = "ORVYN加速";

export interface Sandbox {
  root: string;
  env: NodeJS.ProcessEnv;
  dataDir: string;
  logFile: string;
  cleanup(): void;
}

/** HOME and every XDG folder under a fresh temporary root. */
export function makeSandbox(): Sandbox {
  const root = mkdtempSync(path.join(tmpdir(), "orvyn-e2e-"));
  const dirs = {
    HOME: path.join(root, "home"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "run"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  const env: NodeJS.ProcessEnv = { ...process.env, ...dirs };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return {
    root,
    env,
    dataDir: path.join(dirs.XDG_DATA_HOME, "ORVYNJS"),
    logFile: path.join(dirs.XDG_STATE_HOME, "ORVYNJS", "ORVYNJS.log"),
    cleanup: () => {
      // What the session bus started for this sandbox (bus daemons, the accessibility bus, the
      // credential store's daemon) may outlive the program: end it before removing its folders.
      endSandboxProcesses(env.HOME ?? root);
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
}

export interface AppProcess {
  child: ChildProcess;
  output(): string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

/** Starts the program inside its own session bus. */
export function launchApp(sb: Sandbox, args: string[] = [], withBus = true): AppProcess {
  const cmd = withBus ? "dbus-run-session" : appBinary;
  const argv = withBus ? ["--", appBinary, ...args] : args;
  const child = spawn(cmd, argv, { env: sb.env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout?.on("data", (d: Buffer) => (out += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (out += d.toString()));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return { child, output: () => out, exited };
}

export async function waitFor<T>(
  what: string,
  probe: () => T | undefined | null | false | Promise<T | undefined | null | false>,
  timeoutMs = 20_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export interface X11Window {
  id: string;
  mapped: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The program's main window as the X server sees it (GDK's 10x10 leader window left out). */
export function mainWindows(): X11Window[] {
  const r = spawnSync(x11Probe, ["find", windowTitle], { encoding: "utf8" });
  return r.stdout
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [id = "", state, x, y, w, h] = line.split(" ");
      return {
        id,
        mapped: state === "mapped",
        x: +(x ?? 0),
        y: +(y ?? 0),
        width: +(w ?? 0),
        height: +(h ?? 0),
      };
    })
    .filter((w) => !(w.width === 10 && w.height === 10));
}

export function x11(verb: "close" | "minsize" | "screenshot", arg: string): string {
  const r = spawnSync(x11Probe, [verb, arg], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`x11-probe ${verb} failed: ${r.stderr}`);
  return r.stdout.trim();
}

/** Whether a process still runs (zombies count as gone: nothing reaps orphans here). */
export function processAlive(pid: number): boolean {
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return false;
  try {
    const fields = readFileSync(stat, "utf8").split(") ")[1] ?? "";
    return !fields.startsWith("Z");
  } catch {
    return false;
  }
}

/** The pid of the program running with this sandbox's HOME, or null. */
export function findAppPid(sb: Sandbox): number | null {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      const env = readFileSync(`/proc/${entry}/environ`, "utf8");
      if (cmd[0] === appBinary && env.includes(`HOME=${sb.env.HOME}\0`) && processAlive(Number(entry))) {
        return Number(entry);
      }
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** Ends (SIGKILL) every live process started with this sandbox's HOME. */
function endSandboxProcesses(home: string): void {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "utf8");
      if (env.includes(`HOME=${home}\0`) && processAlive(Number(entry))) {
        process.kill(Number(entry), "SIGKILL");
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
}
