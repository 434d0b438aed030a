// The reliability trials. Each prints its runs and one line "<name>: N of N runs passed in S s"
// (and the count by kind where its runs have kinds); the command fails when any trial passed
// fewer than all of its runs. The command runs in a network namespace of its own under xvfb-run
// (the real window's trial needs an X display).
//
//   npm run reliability                 the quick form (the test command's step)
//   npm run reliability -- --long       the long form (20 runs where the trial asks for them)
//   npm run reliability -- --only NAME  the trials whose name contains NAME
//   npm run reliability -- --seed N     replays the random delays of an earlier run
import { engineKilledTrial } from "./engineKilled";
import { hostKilledTrial } from "./hostKilled";
import { powerLossTrial } from "./powerLoss";
import { secretsTrial } from "./secrets";
import { secretsWindowTrial } from "./secretsWindow";
import { serviceFaultsTrial } from "./serviceFaults";
import { kindsText, runTrial, type TrialResult } from "./trial";
import { tunHostKilledTrial, tunPowerLossTrial } from "./tunGuard";
import { tunLinuxHostKilledTrial, tunLinuxPowerLossTrial } from "./tunLinux";
import { weekTrial } from "./week";
import { writeKilledTrial } from "./writeKilled";

const trials = [
  hostKilledTrial,
  engineKilledTrial,
  tunHostKilledTrial,
  tunPowerLossTrial,
  tunLinuxHostKilledTrial,
  tunLinuxPowerLossTrial,
  writeKilledTrial,
  powerLossTrial,
  serviceFaultsTrial,
  weekTrial,
  // Last: they scan what their journeys wrote.
  secretsTrial,
  secretsWindowTrial,
];

function option(name: string): string | undefined {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

async function main(): Promise<number> {
  const form = process.argv.includes("--long") ? "long" : "quick";
  const only = option("--only");
  const seed = Number(option("--seed") ?? Date.now() % 1_000_000);
  const chosen = trials.filter((t) => only === undefined || t.name.includes(only));
  const print = (line: string) => process.stdout.write(`${line}\n`);
  print(`reliability trials, ${form} form, seed ${seed}`);
  const results: TrialResult[] = [];
  for (const [i, trial] of chosen.entries()) {
    results.push(await runTrial(trial, form, seed + i, print));
  }
  print("");
  let failedTrials = 0;
  for (const r of results) {
    const ok = r.passed === r.total && r.failures.length === 0;
    if (!ok) failedTrials += 1;
    print(`${ok ? "ok  " : "FAIL"} ${r.name}: ${r.passed} of ${r.total} in ${r.seconds.toFixed(1)} s`);
    if (r.kinds.length > 0) print(`       ${kindsText(r.kinds)}`);
    for (const f of r.failures) print(`       ${f.split("\n")[0]}`);
  }
  print(`${results.length - failedTrials} passed, ${failedTrials} failed`);
  return failedTrials === 0 ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (error: unknown) => {
    process.stderr.write(`${error instanceof Error ? (error.stack ?? error.message) : String(error)}\n`);
    process.exit(1);
  },
);
