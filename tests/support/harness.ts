// Node side of the host test harness: starts build/orvyn-harness (the real
// command dispatcher, facilities and managed state without a window) in
// private folders and calls its commands over JSON lines.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import type { HostTransport } from "../../ui/host/bridge";

export const repoRoot = path.resolve(import.meta.dirname, "../..");
export const buildDir = process.env.ORVYN_BUILD_DIR ?? path.join(repoRoot, "build");
export const harnessBinary = path.join(buildDir, "orvyn-harness");

export interface HarnessOptions {
  /**
   * Fake system tools by name (pkill, networksetup, sh, osascript, gsettings, ...). Without a
   * pkill of its own the harness gets one that reaches only its own children: the exit clean-up's
   * "pkill -x sing-box" would otherwise end every engine on the machine.
   */
  tools?: Record<string, string>;
  /** Where programs shipped beside the host are found (default: the build folder). */
  sidecarDir?: string;
  /** Further harness flags (seams of individual modules). */
  extraArgs?: string[];
  env?: NodeJS.ProcessEnv;
  /**
   * A program that runs the harness (strace, say): its command line, followed by the harness's.
   * The harness's process id is then that program's.
   */
  launcher?: string[];
  /** Told of every call as it is sent, with the number its answer will carry. */
  onCall?: (id: number, command: string, args: Record<string, unknown>) => void;
  /**
   * The folder of an earlier harness to start in again (its data, resources and logs), as the
   * program's next start after a crash finds them. Default: a new temporary folder.
   */
  root?: string;
}

interface Pending {
  resolve: (v: unknown) => void;
  reject: (e: Error) => void;
}

export class Harness {
  readonly root: string;
  readonly dataDir: string;
  readonly resourceDir: string;
  readonly logDir: string;
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private stderr = "";
  private ended = false;
  private readonly onCall: HarnessOptions["onCall"];
  readonly exited: Promise<number | null>;

  private constructor(options: HarnessOptions) {
    this.root = options.root ?? mkdtempSync(path.join(tmpdir(), "orvyn-harness-"));
    this.dataDir = path.join(this.root, "data");
    this.resourceDir = path.join(this.root, "resources");
    this.logDir = path.join(this.root, "logs");
    mkdirSync(this.resourceDir, { recursive: true });
    const args = [
      "--data-dir",
      this.dataDir,
      "--resource-dir",
      this.resourceDir,
      "--log-dir",
      this.logDir,
      "--sidecar-dir",
      options.sidecarDir ?? buildDir,
    ];
    const tools = { pkill: this.scopedPkill(), ...options.tools };
    for (const [name, file] of Object.entries(tools)) args.push("--tool", `${name}=${file}`);
    args.push(...(options.extraArgs ?? []));
    if (!existsSync(harnessBinary)) throw new Error(`${harnessBinary} is missing: build first`);
    // The harness reaches the system's credential store over the session bus: only a bus the test
    // hands over, never the user's own.
    const env: NodeJS.ProcessEnv = { ...process.env };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const [launcher, ...launcherArgs] = options.launcher ?? [];
    this.child =
      launcher === undefined
        ? spawn(harnessBinary, args, { env: { ...env, ...options.env }, stdio: "pipe" })
        : spawn(launcher, [...launcherArgs, harnessBinary, ...args], {
            env: { ...env, ...options.env },
            stdio: "pipe",
          });
    this.onCall = options.onCall;
    this.child.stderr.on("data", (d: Buffer) => (this.stderr += d.toString()));
    createInterface({ input: this.child.stdout }).on("line", (line) => this.onLine(line));
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    void this.exited.then(() => {
      this.ended = true;
      for (const p of this.pending.values()) p.reject(new Error(`harness ended: ${this.stderr}`));
      this.pending.clear();
    });
  }

  private scopedPkill(): string {
    const file = path.join(this.root, "scoped-pkill");
    writeFileSync(file, '#!/bin/sh\nexec pkill -P "$PPID" "$@"\n');
    chmodSync(file, 0o755);
    return file;
  }

  static start(options: HarnessOptions = {}): Harness {
    return new Harness(options);
  }

  private onLine(line: string): void {
    const msg = JSON.parse(line) as { id: number; ok: boolean; value?: unknown; error?: string };
    const p = this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.value ?? null);
    else p.reject(new Error(msg.error));
  }

  /** The harness's process id. */
  get pid(): number {
    return this.child.pid ?? 0;
  }

  private send(message: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    // A call after the end would wait for ever: it fails at once, as a call to a gone host does.
    if (this.ended) return Promise.reject(new Error(`harness ended: ${this.stderr}`));
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, ...message }) + "\n");
    });
  }

  /** Calls a host command or facility; rejects with an Error carrying the host's text. */
  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.onCall?.(this.nextId, command, args);
    return this.send({ cmd: command, args });
  }

  /** A transport for ui/host/bridge's setHostTransport. */
  readonly transport: HostTransport = (command, args) => this.invoke(command, args);

  /** Sends an exit request (null: without a code) through the host's exit hook. */
  async requestExit(code: number | null): Promise<void> {
    await this.send({ exit: code });
  }

  /** Moves the host's clock forward (a harness started with "--clock movable"). */
  async advanceClock(ms: number): Promise<void> {
    await this.send({ advance_clock_ms: Math.round(ms) });
  }

  /** The host log so far. */
  log(): string {
    const file = path.join(this.logDir, "ORVYNJS.log");
    return existsSync(file) ? readFileSync(file, "utf8") : "";
  }

  /** Ends the harness abruptly (SIGKILL), as a crash or a forced quit would: no exit clean-up. */
  async crash(): Promise<void> {
    this.child.stdin.on("error", () => undefined); // its input is gone with it
    this.child.kill("SIGKILL");
    await this.exited;
  }

  /**
   * Ends the harness (closing its input runs the exit clean-up) and removes its folders, unless
   * told to keep them for a next start.
   */
  async stop(options: { keepFolders?: boolean } = {}): Promise<number | null> {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 10_000);
    const code = await this.exited;
    clearTimeout(timer);
    if (!options.keepFolders) rmSync(this.root, { recursive: true, force: true });
    return code;
  }
}
