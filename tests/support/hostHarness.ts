// Drives the host test harness (tests/harness): the real command dispatcher in a headless
// host, one JSON line per call. `transport` plugs it into the page's bridge in place of the
// web view, so UI code under test calls the real host commands.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { HostTransport } from "../../ui/host/bridge";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

/** The harness binary: $ORVYN_HARNESS, else the default build folder's. */
export function harnessPath(): string {
  return process.env.ORVYN_HARNESS ?? join(root, "build", "orvyn-harness");
}

export interface HostHarness {
  transport: HostTransport;
  close(): Promise<void>;
}

interface AnswerLine {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

/** Starts the harness with its own folders and extra flags; rejects when it cannot start. */
export function startHostHarness(extraFlags: string[] = []): Promise<HostHarness> {
  const path = harnessPath();
  if (!existsSync(path)) {
    return Promise.reject(new Error(`no host harness at ${path}`));
  }
  const dir = mkdtempSync(join(tmpdir(), "orvyn-harness-"));
  const child: ChildProcessWithoutNullStreams = spawn(path, [
    "--data-dir",
    join(dir, "data"),
    "--resource-dir",
    join(dir, "resources"),
    "--log-dir",
    join(dir, "logs"),
    ...extraFlags,
  ]);
  let stderr = "";
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    let answer: AnswerLine;
    try {
      answer = JSON.parse(line) as AnswerLine;
    } catch {
      return;
    }
    const waiter = pending.get(answer.id);
    pending.delete(answer.id);
    if (answer.ok) {
      waiter?.resolve(answer.value ?? null);
    } else {
      waiter?.reject(new Error(answer.error ?? "host error"));
    }
  });
  const exited = new Promise<number | null>((resolve) => child.once("exit", resolve));
  void exited.then((code) => {
    for (const waiter of pending.values()) {
      waiter.reject(new Error(`host harness ended (${String(code)}): ${stderr.trim()}`));
    }
    pending.clear();
  });

  const transport: HostTransport = (command, args) =>
    new Promise((resolve, reject) => {
      if (child.exitCode !== null) {
        reject(new Error(`host harness ended: ${stderr.trim()}`));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, cmd: command, args })}\n`);
    });

  const close = async () => {
    if (child.exitCode === null) {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(dir, { recursive: true, force: true });
  };

  // A harness that refuses its flags ends at once; one that runs answers a first call,
  // whatever the answer is.
  const alive = transport("read_install_id", {}).then(
    () => true,
    () => child.exitCode === null,
  );
  return Promise.race([exited.then(() => false), alive]).then(async (running) => {
    if (!running) {
      await close();
      throw new Error(`host harness ended: ${stderr.trim()}`);
    }
    return { transport, close };
  });
}
