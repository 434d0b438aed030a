// One demo world per machine: its ports are fixed (the development build bakes them), so a
// second world could not listen anyway. The lock is a file naming the holder's process; a file
// whose process is gone is stale and taken over.

import { closeSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export interface LockHolder {
  pid: number;
  /** Who holds the world: "run" (scripts/run.sh) or "test" (tests, screenshots). */
  owner: string;
  since: number;
}

export const defaultLockFile = path.join(tmpdir(), "orvyn-demo-world.lock");

export class WorldBusy extends Error {
  constructor(readonly holder: LockHolder) {
    super(
      `the demo world is in use by ${holder.owner === "run" ? "scripts/run.sh" : "a test run"} ` +
        `(process ${holder.pid}, since ${new Date(holder.since).toLocaleTimeString()})`,
    );
  }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return (error as NodeJS.ErrnoException).code === "EPERM";
  }
}

/** The live holder of the lock, or null (a stale or unreadable file counts as free). */
export function lockHolder(file = defaultLockFile): LockHolder | null {
  try {
    const holder = JSON.parse(readFileSync(file, "utf8")) as LockHolder;
    return Number.isInteger(holder.pid) && holder.pid > 0 && alive(holder.pid) ? holder : null;
  } catch {
    return null;
  }
}

function tryCreate(file: string, holder: LockHolder): boolean {
  let fd: number;
  try {
    fd = openSync(file, "wx", 0o644);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "EEXIST") return false;
    throw error;
  }
  try {
    writeSync(fd, JSON.stringify(holder));
  } finally {
    closeSync(fd);
  }
  return true;
}

export interface WorldLock {
  release(): void;
}

/**
 * Takes the lock for this process, waiting up to `waitMs` while another live process holds it.
 * Throws `WorldBusy` when it stays held.
 */
export async function lockWorld(owner: string, waitMs = 0, file = defaultLockFile): Promise<WorldLock> {
  const me: LockHolder = { pid: process.pid, owner, since: Date.now() };
  const deadline = Date.now() + waitMs;
  for (;;) {
    if (tryCreate(file, me)) break;
    const holder = lockHolder(file);
    if (holder === null) {
      // Stale (its process is gone): remove it and try again; a racing taker wins by creating first.
      rmSync(file, { force: true });
      continue;
    }
    if (Date.now() >= deadline) throw new WorldBusy(holder);
    await new Promise((r) => setTimeout(r, 250));
  }
  let held = true;
  return {
    release: () => {
      if (!held) return;
      held = false;
      if (lockHolder(file)?.pid === process.pid) rmSync(file, { force: true });
    },
  };
}
