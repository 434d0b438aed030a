// The demo as scripts/run.sh starts it: the demo world (world.ts), then the program of a demo
// build, and when the program ends, everything the demo started is stopped again.
//
//   node --import tsx tools/demo/main.ts --build-dir build [-- program arguments]
//
// The program keeps the demo's settings and logs apart from a real installation's
// ($XDG_DATA_HOME and $XDG_STATE_HOME under ~/.local/share/orvyn-demo), and its credentials too
// (a demo build names its own items in the credential store). On a desktop it uses the desktop's
// own proxy settings and session; without one it runs in a session of its own with an unlocked
// keyring of its own (session.ts). The substitute engine's delay test goes to the local
// "/generate_204" page.

import { spawn, type ChildProcess } from "node:child_process";
import { createWriteStream, mkdirSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { demoBuildProblem } from "./demoBuild";
import { demoKeyringPasswordFile, desktopOf, programLaunch } from "./session";
import { pageUrl, serviceOrigin } from "./layout";
import { startDemoWorld, type DemoWorld } from "./world";
import { WorldBusy } from "./worldLock";

const MARKER = "ORVYN_DEMO_SESSION";

function usage(message: string): never {
  process.stderr.write(`demo: ${message}\nUsage: main.ts --build-dir DIR [-- program arguments]\n`);
  process.exit(2);
}

function parseArgs(argv: string[]): { buildDir: string; programArgs: string[] } {
  let buildDir = "";
  const programArgs: string[] = [];
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i] ?? "";
    if (arg === "--") {
      programArgs.push(...argv.slice(i + 1));
      break;
    }
    if (arg === "--build-dir") {
      buildDir = argv[i + 1] ?? usage("--build-dir needs a folder");
      i += 1;
    } else {
      usage(`unknown option ${arg}`);
    }
  }
  if (buildDir === "") usage("--build-dir is required");
  return { buildDir: path.resolve(buildDir), programArgs };
}

/** Live processes that carry this demo session's marker in their environment (engine, bus services). */
function markedProcesses(token: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "utf8").includes(`\0${MARKER}=${token}\0`)) {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        if (!(stat.split(") ")[1] ?? "").startsWith("Z")) found.push(Number(entry));
      }
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}

async function sweep(token: string): Promise<string[]> {
  const names: string[] = [];
  for (const [signal, waitMs] of [
    ["SIGTERM", 3000],
    ["SIGKILL", 1000],
  ] as const) {
    const left = markedProcesses(token);
    if (left.length === 0) break;
    for (const pid of left) {
      try {
        if (signal === "SIGTERM") {
          names.push(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
        }
        process.kill(pid, signal);
      } catch {
        // gone meanwhile
      }
    }
    const deadline = Date.now() + waitMs;
    while (markedProcesses(token).length > 0 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return names;
}

function banner(world: DemoWorld, logFile: string, dataHome: string): string {
  const { account, lines } = world.layout;
  return [
    "",
    "Demo world ready (everything on this machine, loopback only):",
    `  account service      ${serviceOrigin(world.layout)}/   (e-mail codes, orders to pay)`,
    `  sign in as           ${account.email} / ${account.password}`,
    `  line servers         ${world.lineServers.map((s) => `${s.setup.address}:${s.setup.port}`).join(", ")} (of ${lines.length} lines; the last is offline)`,
    `  local page           curl -x http://127.0.0.1:15490 ${pageUrl(world.layout)}   (once connected)`,
    `  program data, logs   ${dataHome}`,
    `  service log          ${logFile}`,
    "Quit the program (tray menu, or Ctrl+C here) to stop the demo.",
    "",
  ].join("\n");
}

async function main(): Promise<void> {
  const { buildDir, programArgs } = parseArgs(process.argv.slice(2));
  const binary = path.join(buildDir, "orvynjs");
  const problem = demoBuildProblem(buildDir);
  if (problem !== null) {
    process.stderr.write(`demo: ${problem}\n`);
    process.exit(1);
  }

  const logDir = mkdtempSync(path.join(tmpdir(), "orvyn-demo-logs-"));
  const logFile = path.join(logDir, "service.log");
  const serviceLog = createWriteStream(logFile);
  let world: DemoWorld;
  try {
    world = await startDemoWorld({
      owner: "run",
      logDir,
      log: (line) => {
        serviceLog.write(`${line}\n`);
        if (line.startsWith("e-mail code") || line.startsWith("error"))
          process.stdout.write(`[service] ${line}\n`);
      },
    });
  } catch (error) {
    if (error instanceof WorldBusy) {
      process.stderr.write(`demo: ${error.message}; stop it first.\n`);
      process.exit(1);
    }
    throw error;
  }

  const dataHome = path.join(process.env.HOME ?? homedir(), ".local", "share", "orvyn-demo");
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ...world.programEnv,
    XDG_DATA_HOME: path.join(dataHome, "data"),
    XDG_STATE_HOME: path.join(dataHome, "state"),
    [MARKER]: randomBytes(8).toString("hex"),
  };
  for (const dir of [env.XDG_DATA_HOME!, env.XDG_STATE_HOME!]) mkdirSync(dir, { recursive: true });
  process.stdout.write(banner(world, logFile, dataHome));

  const desktop = desktopOf(process.env);
  const { command, args, ownSession } = programLaunch(binary, programArgs, desktop);
  if (ownSession) {
    env.ORVYN_DEMO_KEYRING_PASSWORD_FILE = demoKeyringPasswordFile(dataHome);
    process.stdout.write(
      (desktop.display ? "No session bus" : "No display: the window runs under a private X server, and") +
        ": the program runs on a session bus of the demo's own, with a keyring of the demo's own (unlocked, in its folder).\n",
    );
  }
  // A process group of its own: Ctrl+C here ends the program cleanly (below) instead of
  // reaching the X server and the bus at the same moment.
  const program: ChildProcess = spawn(command, args, { env, stdio: "inherit", detached: true });
  const exited = new Promise<number>((resolve) =>
    program.on("exit", (code, signal) => resolve(code ?? (signal ? 128 : 1))),
  );
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    process.stdout.write("\nStopping the demo…\n");
    // The program itself quits (its exit clean-up restores the proxy); the X server and the
    // bus end after it.
    const app = markedProcesses(env[MARKER]!).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === binary;
      } catch {
        return false;
      }
    });
    for (const pid of app) process.kill(pid, "SIGTERM");
    if (app.length === 0 && program.pid) process.kill(-program.pid, "SIGTERM");
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
  process.on("SIGHUP", stop);

  const code = await exited;
  const swept = await sweep(env[MARKER]!);
  await world.close();
  serviceLog.end();
  process.stdout.write(
    `Demo stopped (program exit ${code}); line servers, account service and page are down` +
      (swept.length > 0 ? `; also ended: ${swept.join(", ")}` : "") +
      ".\n",
  );
  process.exit(code);
}

main().catch((error: unknown) => {
  process.stderr.write(`demo: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}\n`);
  process.exit(1);
});
