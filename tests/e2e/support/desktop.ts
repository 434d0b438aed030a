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
export const fakeTrayHost = path.join(buildDir, "fake-tray-host");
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
  startedAt: number;
  output(): string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

export interface LaunchOptions {
  /** Run a stand-in tray host on the program's bus first (default true). */
  trayHost?: boolean;
}

/** The tray host's record file of a sandbox. */
export function trayRecord(sb: Sandbox): string {
  return path.join(sb.root, "tray-host.log");
}

/**
 * Makes the next program on the test's X server start the accessibility bus of its own session.
 * Each session's bus launcher announces its bus on the root window (AT_SPI_BUS) and a program
 * joins the announced bus before asking its own session. The test's X server never resets, so the
 * announcement outlives the session that made it: without this a launch would join the bus of a
 * program the test has already ended (the crashed instance, the previous test's).
 */
export function forgetAccessibilityBus(): void {
  const r = spawnSync(x11Probe, ["forget-a11y-bus", "-"], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`x11-probe forget-a11y-bus failed: ${r.stderr}`);
}

/** Starts the program inside its own session bus, with a tray host unless told otherwise. */
export function launchApp(sb: Sandbox, args: string[] = [], options: LaunchOptions = {}): AppProcess {
  forgetAccessibilityBus();
  const withTray = options.trayHost ?? true;
  const script = withTray
    ? `"$0" "$1" & while ! grep -q '^ready' "$1" 2>/dev/null; do sleep 0.05; done; shift; exec "$@"`
    : `shift; exec "$@"`;
  const child = spawn(
    "dbus-run-session",
    ["--", "sh", "-c", script, fakeTrayHost, trayRecord(sb), appBinary, ...args],
    { env: sb.env, stdio: ["ignore", "pipe", "pipe"] },
  );
  let out = "";
  child.stdout?.on("data", (d: Buffer) => (out += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (out += d.toString()));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return { child, startedAt: Date.now(), output: () => out, exited };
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
  pid: number;
}

/** What the last failed look at the X server said ("" after a good one). */
let lastProbeFailure = "";

/** The program's main windows as the X server sees them (GDK's 10x10 leader window left out),
 * only those of the given process when one is given. */
export function mainWindows(pid?: number | null): X11Window[] {
  const r = spawnSync(x11Probe, ["find", windowTitle], { encoding: "utf8" });
  lastProbeFailure = r.status === 0 ? "" : `x11-probe find ended with ${r.status ?? r.signal}: ${r.stderr}`;
  return r.stdout
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [id = "", state, x, y, w, h, p] = line.split(" ");
      return {
        id,
        mapped: state === "mapped",
        x: +(x ?? 0),
        y: +(y ?? 0),
        width: +(w ?? 0),
        height: +(h ?? 0),
        pid: +(p ?? 0),
      };
    })
    .filter((w) => !(w.width === 10 && w.height === 10))
    .filter((w) => pid === undefined || pid === null || w.pid === pid);
}

export function x11(verb: "close" | "minsize" | "screenshot" | "wheel", arg: string): string {
  const r = spawnSync(x11Probe, [verb, arg], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`x11-probe ${verb} failed: ${r.stderr}`);
  return r.stdout.trim();
}

/** How many descriptors the test's X server holds (about one per client), or "?". */
function xServerDescriptors(): string {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (path.basename(cmd[0] ?? "") === "Xvfb" && cmd[1] === process.env.DISPLAY) {
        return String(readdirSync(`/proc/${entry}/fd`).length);
      }
    } catch {
      // gone meanwhile
    }
  }
  return "?";
}

/**
 * What a launch that did not come up left to see: the program's output, the tray host's record
 * and the sandbox's processes with their state and what they wait in.
 */
export function launchReport(sb: Sandbox, app: AppProcess): string {
  const seconds = ((Date.now() - app.startedAt) / 1000).toFixed(1);
  const record = existsSync(trayRecord(sb)) ? readFileSync(trayRecord(sb), "utf8") : "(none)";
  const processes: string[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "utf8");
      if (!env.includes(`HOME=${sb.env.HOME}\0`)) continue;
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").join(" ").trim();
      const state = (readFileSync(`/proc/${entry}/stat`, "utf8").split(") ")[1] ?? "").slice(0, 1);
      const wchan = readFileSync(`/proc/${entry}/wchan`, "utf8");
      processes.push(`  ${entry} ${state} ${wchan || "-"} ${cmd.slice(0, 160)}`);
    } catch {
      // gone meanwhile
    }
  }
  const probe = spawnSync(x11Probe, ["find", windowTitle], { encoding: "utf8" });
  const windows = `${probe.stdout.trim() || "(none)"}${probe.status === 0 ? "" : `\nx11-probe: ${probe.status ?? probe.signal} ${probe.stderr}`}`;
  return [
    `${seconds} s after the launch; the X server holds ${xServerDescriptors()} descriptors`,
    `program output:\n${app.output()}`,
    `tray host record:\n${record}`,
    `processes of the sandbox:\n${processes.join("\n")}`,
    `windows titled ${windowTitle}:\n${windows}`,
    `the test's last failed window look: ${lastProbeFailure || "(none)"}`,
  ].join("\n");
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

/** Clicks a tray menu item by its label, exactly as a tray host does over D-Bus. */
export function clickTrayItem(sb: Sandbox, label: string): void {
  const record = readFileSync(trayRecord(sb), "utf8").split("\n");
  const address = record.find((l) => l.startsWith("ready "))?.slice(6);
  const item = record.find((l) => l.startsWith("item "))?.split(" ");
  if (!address || !item) throw new Error("no tray item registered");
  const [, sender = "", service = ""] = item;
  const objectPath = service.startsWith("/") ? service : "/StatusNotifierItem";
  const gdbus = (...args: string[]) => {
    const r = spawnSync("gdbus", ["call", "--address", address, "--dest", sender, ...args], {
      encoding: "utf8",
    });
    // An item that ends the program may end it before the answer goes out.
    if (r.status !== 0 && !r.stderr.includes("NoReply"))
      throw new Error(`gdbus ${args.join(" ")}: ${r.stderr}`);
    return r.stdout;
  };
  const menuPath = /objectpath '([^']+)'/.exec(
    gdbus(
      "--object-path",
      objectPath,
      "--method",
      "org.freedesktop.DBus.Properties.Get",
      "org.kde.StatusNotifierItem",
      "Menu",
    ),
  )?.[1];
  if (!menuPath) throw new Error("the tray item has no menu");
  const layout = gdbus(
    "--object-path",
    menuPath,
    "--method",
    "com.canonical.dbusmenu.GetLayout",
    "--",
    "0",
    "-1",
    "@as ['label']",
  );
  const id = new RegExp(`\\((\\d+), \\{'label': <'${label}'>`).exec(layout)?.[1];
  if (!id) throw new Error(`no tray item labelled ${label} in ${layout}`);
  gdbus(
    "--object-path",
    menuPath,
    "--method",
    "com.canonical.dbusmenu.Event",
    "--",
    id,
    "clicked",
    '<"">',
    "0",
  );
}

/** The main windows of the sandbox's running program. */
export function appWindows(sb: Sandbox): X11Window[] {
  const pid = findAppPid(sb);
  return pid === null ? [] : mainWindows(pid);
}

/**
 * Ends what a test started: the programs it launched (with their session buses), then any
 * instance still running in the sandbox; and removes the sandbox.
 */
export async function endPrograms(started: AppProcess[], sb: Sandbox | undefined): Promise<void> {
  for (const p of started.splice(0)) {
    p.child.kill("SIGKILL");
    await p.exited;
  }
  if (sb) {
    const pid = findAppPid(sb);
    if (pid) process.kill(pid, "SIGKILL");
    sb.cleanup();
  }
}
