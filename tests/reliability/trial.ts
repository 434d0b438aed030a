// The frame of a reliability trial: a number of runs, each either passing or failing with a
// reason, a time bound for the whole trial, and one line of figures at the end
// ("<name>: N of N runs passed in S s"). A trial passes only when every run did.
import { performance } from "node:perf_hooks";

export interface TrialOptions {
  /** Runs in the quick form (the test command) and in the long form (--long). */
  runs: { quick: number; long: number };
  /** The trial gives up (failing its remaining runs) once this much time has passed. */
  budgetMs: { quick: number; long: number };
}

export interface RunContext {
  /** 0-based number of this run. */
  index: number;
  /** A random number in [0, 1) from the trial's seeded sequence (runs can be replayed). */
  random(): number;
  /** A note printed with the run's outcome (what the run chose, what it measured). */
  note(text: string): void;
  /** The kind of run this was (a phase, a case): the trial's line counts runs by kind. */
  kind(label: string): void;
}

export interface Trial extends TrialOptions {
  name: string;
  /** Prepares what every run shares; the value goes to each run and to `teardown`. */
  setup?(): Promise<unknown>;
  /** One run: resolves when everything held, throws the first thing that did not. */
  run(context: RunContext, shared: unknown): Promise<void>;
  teardown?(shared: unknown): Promise<void>;
}

export interface TrialResult {
  name: string;
  passed: number;
  total: number;
  seconds: number;
  failures: string[];
  /** Passed and run counts by the kind the runs named, in the order the kinds first came. */
  kinds: { label: string; passed: number; total: number }[];
}

/** A small seeded generator (mulberry32): the same seed gives the same delays. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function messageOf(error: unknown): string {
  return error instanceof Error ? (error.stack ?? error.message) : String(error);
}

export async function runTrial(
  trial: Trial,
  form: "quick" | "long",
  seed: number,
  print: (line: string) => void,
): Promise<TrialResult> {
  const total = trial.runs[form];
  const budget = trial.budgetMs[form];
  const started = performance.now();
  const random = seededRandom(seed);
  const failures: string[] = [];
  const kinds: TrialResult["kinds"] = [];
  let passed = 0;
  print(`== ${trial.name} (${total} runs, seed ${seed})`);
  let shared: unknown;
  try {
    shared = await trial.setup?.();
  } catch (error) {
    failures.push(`setup: ${messageOf(error)}`);
  }
  if (failures.length === 0) {
    for (let index = 0; index < total; index += 1) {
      if (performance.now() - started > budget) {
        failures.push(`runs ${index + 1}-${total}: not run, the trial's ${budget / 1000} s were used up`);
        break;
      }
      const notes: string[] = [];
      let kind: TrialResult["kinds"][number] | undefined;
      const setKind = (label: string) => {
        kind = kinds.find((k) => k.label === label);
        if (!kind) kinds.push((kind = { label, passed: 0, total: 0 }));
      };
      const runStart = performance.now();
      try {
        await trial.run({ index, random, note: (text) => notes.push(text), kind: setKind }, shared);
        passed += 1;
        if (kind) kind.passed += 1;
        const ms = (performance.now() - runStart).toFixed(0);
        print(`   run ${index + 1}: ok (${ms} ms)${notes.length ? `  ${notes.join("; ")}` : ""}`);
      } catch (error) {
        const text = `run ${index + 1}${notes.length ? ` [${notes.join("; ")}]` : ""}: ${messageOf(error)}`;
        failures.push(text);
        print(`   ${text}`);
      }
      if (kind) kind.total += 1;
    }
  }
  try {
    await trial.teardown?.(shared);
  } catch (error) {
    failures.push(`teardown: ${messageOf(error)}`);
  }
  const seconds = (performance.now() - started) / 1000;
  print(`${trial.name}: ${passed} of ${total} runs passed in ${seconds.toFixed(1)} s`);
  if (kinds.length > 0) print(`   by kind: ${kindsText(kinds)}`);
  return { name: trial.name, passed, total, seconds, failures, kinds };
}

/** "before the engine 5 of 5, connected 4 of 5" */
export function kindsText(kinds: TrialResult["kinds"]): string {
  return kinds.map((k) => `${k.label} ${k.passed} of ${k.total}`).join(", ");
}

/** Throws with `what` unless the condition holds. */
export function check(condition: unknown, what: string): asserts condition {
  if (!condition) throw new Error(what);
}

/** Polls until the probe gives a truthy value, for at most `ms`; throws naming `what` after. */
export async function waitUntil<T>(
  what: string,
  probe: () => T | Promise<T>,
  ms = 10_000,
  everyMs = 50,
): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
