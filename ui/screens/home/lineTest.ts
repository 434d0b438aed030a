// The test of the selected line: up to three URL tests through the engine, 600 ms apart, and a
// page-wide cache of each line's last finished result.
import type { LineTestResult } from "../../core/latency";
import type { LineTestStatus } from "./rules";

export const LINE_TEST_ATTEMPTS = 3;
export const LINE_TEST_GAP_MS = 600;
export const LINE_TEST_TIMEOUT_MS = 5000;
export const LINE_TEST_INTERVAL_MS = 5 * 60 * 1000;

export type LineTestOutcome = "available" | "uncertain" | "superseded" | "disconnected";

export interface LineTestRun {
  /** One URL test of the line; a number is a delay, anything else or a failure is none. */
  attempt: () => Promise<LineTestResult>;
  sleep: (ms: number) => Promise<void>;
  /** The run's request key is still the current one. */
  isCurrent: () => boolean;
  /** The connection is still established (running and not connecting). */
  isEstablished: () => boolean;
}

/** Runs the attempts. Before each one a superseded key ends the run silently and a lost
 * connection ends it as "disconnected"; the first numeric result is "available"; three misses
 * are "uncertain". */
export async function runLineTest(run: LineTestRun): Promise<LineTestOutcome> {
  for (let attempt = 1; attempt <= LINE_TEST_ATTEMPTS; attempt += 1) {
    if (!run.isCurrent()) return "superseded";
    if (!run.isEstablished()) return "disconnected";
    let result: LineTestResult | null = null;
    try {
      result = await run.attempt();
    } catch {
      result = null;
    }
    if (typeof result === "number") return "available";
    if (attempt < LINE_TEST_ATTEMPTS) await run.sleep(LINE_TEST_GAP_MS);
  }
  return "uncertain";
}

/** Each line's last finished status, for the life of the page. */
export type LineTestCache = Map<number, Exclude<LineTestStatus, "testing">>;

export function createLineTestCache(): LineTestCache {
  return new Map();
}

/**
 * The last line test that finished, with the engine run it was made through (the run's REST
 * endpoint names it: every engine start has a secret of its own), for the life of the page. A
 * line is tested once per connection: showing the screen again does not test it again.
 */
export interface LineTestRecord {
  last: { run: string; lineId: number } | null;
}

export function createLineTestRecord(): LineTestRecord {
  return { last: null };
}

/** Whether this line was tested through this engine run already. */
export function testedInRun(record: LineTestRecord, run: string, lineId: number): boolean {
  return record.last !== null && record.last.run === run && record.last.lineId === lineId;
}
