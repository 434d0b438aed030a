// The processes of the machine as the tests look at them through /proc: live ones (a zombie that
// is not yet reaped has ended) whose command line matches.
import { readFileSync, readdirSync } from "node:fs";

/** Whether the process runs (not a zombie). */
export function running(pid: number): boolean {
  try {
    const state = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1] ?? "";
    return !state.startsWith("Z");
  } catch {
    return false;
  }
}

/** Live processes other than this one whose arguments (`args[0]` the program) match. */
export function liveProcesses(match: (args: string[]) => boolean): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (match(args) && running(Number(entry))) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
