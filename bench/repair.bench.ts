// Repair times of the simulated week (tests/reliability/week.ts): how long the client takes, after
// each event, until it is connected with traffic flowing again (or, after an engine crash, cleanly
// disconnected with its text). Runs the trial's quick form (--long: the long form) and prints the
// median and range per kind of event.
//
//   npx tsx bench/repair.bench.ts [--long] [--json]     (needs root: the trial makes namespaces)
// With --json it prints one JSON line {"bench": "repair", "kinds": {kind: [ms, …]}} instead.
import { runTrial } from "../tests/reliability/trial";
import { EVENT_KINDS, weekRepairs, weekTrial } from "../tests/reliability/week";
import { runBench } from "./benchMain";

const json = process.argv.includes("--json");
const form = process.argv.includes("--long") ? "long" : "quick";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

async function main(): Promise<void> {
  const result = await runTrial(weekTrial, form, Date.now() % 1_000_000, (line) =>
    process.stderr.write(`${line}\n`),
  );
  if (result.passed !== result.total || result.failures.length > 0) {
    throw new Error(`the simulated week failed: ${result.failures[0]?.split("\n")[0] ?? "?"}`);
  }
  const kinds = Object.fromEntries(
    EVENT_KINDS.map((kind) => [
      kind,
      weekRepairs.filter((r) => r.kind === kind).map((r) => Math.round(r.ms)),
    ]),
  );
  if (json) {
    console.log(JSON.stringify({ bench: "repair", kinds }));
    return;
  }
  console.log(`repair times, simulated week (${form} form, ${weekRepairs.length} events)`);
  for (const [kind, times] of Object.entries(kinds)) {
    if (times.length === 0) continue;
    console.log(
      `${kind.padEnd(28)} median ${median(times).toFixed(0).padStart(6)} ms  (${Math.min(...times)}–${Math.max(...times)}, ${times.length} events)`,
    );
  }
}

runBench("repair.bench", main);
