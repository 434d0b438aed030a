// One demo world per machine: the lock file names its holder; a dead holder's lock is taken over.

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { lockHolder, lockWorld, WorldBusy } from "./worldLock";

let dir: string;
let file: string;

beforeEach(() => {
  dir = mkdtempSync(path.join(tmpdir(), "orvyn-lock-test-"));
  file = path.join(dir, "world.lock");
});
afterEach(() => rmSync(dir, { recursive: true, force: true }));

/** The id of a process that has ended. */
function deadPid(): number {
  return spawnSync("true").pid;
}

describe("world lock", () => {
  it("is held until released, and a second taker hears who holds it", async () => {
    const lock = await lockWorld("run", 0, file);
    expect(lockHolder(file)).toMatchObject({ pid: process.pid, owner: "run" });
    const second = lockWorld("test", 300, file);
    await expect(second).rejects.toBeInstanceOf(WorldBusy);
    await expect(second).rejects.toThrow(/in use by scripts\/run\.sh \(process \d+/);
    lock.release();
    expect(existsSync(file)).toBe(false);
    (await lockWorld("test", 0, file)).release();
  });

  it("waits for the holder to release it", async () => {
    const first = await lockWorld("test", 0, file);
    setTimeout(() => first.release(), 300);
    const second = await lockWorld("test", 5000, file);
    expect(lockHolder(file)?.pid).toBe(process.pid);
    second.release();
  });

  it.each([
    ["a holder that has ended", () => JSON.stringify({ pid: deadPid(), owner: "run", since: 1 })],
    ["an unreadable file", () => "{not json"],
  ])("takes over the lock of %s", async (_, content) => {
    writeFileSync(file, content());
    expect(lockHolder(file)).toBeNull();
    const lock = await lockWorld("test", 0, file);
    expect(JSON.parse(readFileSync(file, "utf8"))).toMatchObject({ pid: process.pid, owner: "test" });
    lock.release();
  });

  it("never removes a lock that another process took meanwhile", async () => {
    const lock = await lockWorld("test", 0, file);
    const other = JSON.stringify({ pid: process.ppid, owner: "run", since: 2 });
    writeFileSync(file, other);
    lock.release();
    expect(readFileSync(file, "utf8")).toBe(other);
  });
});
