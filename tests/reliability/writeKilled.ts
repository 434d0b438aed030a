// Power loss while writing: the host killed at a random point of a burst of writes of
// "settings.json" (the settings store), "config.json" (the engine configuration) and the rule
// sets (copied again after they were deleted). Every file must parse and hold either the value
// from before or one of the values written, the rule sets must be whole or absent, and the next
// start must leave no temporary file behind.
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { settingsKeys } from "../../ui/stores/settingsKeys";
import { Harness, buildDir } from "../support/harness";
import { leftoverTemporaryFiles, readSettingsFile, settingsOn } from "./support";
import { check, sleep, type Trial } from "./trial";

const BURST = 40;
const rulesDir = path.join(buildDir, "resources", "rules");

/** The k-th value of the burst: large enough that a write takes a while. */
function settingValue(k: number): string {
  return JSON.stringify({ id: k, name: `line ${k}`, padding: "x".repeat(20_000 + k) });
}

function configText(k: number): string {
  return JSON.stringify({ log: { level: "info" }, version: k, padding: "y".repeat(200_000 + k) }, null, 2);
}

function startHost(root: string): Harness {
  const harness = Harness.start({ root, extraArgs: ["--setup-hook", "yes"] });
  cpSync(rulesDir, path.join(harness.resourceDir, "rules"), { recursive: true });
  return harness;
}

/** Starts the burst without waiting; gives the promise of its end. */
function burst(harness: Harness): Promise<void> {
  const settings = settingsOn(harness);
  const rules = readdirSync(rulesDir);
  const steps: Promise<unknown>[] = [];
  for (let k = 1; k <= BURST; k += 1) {
    steps.push(settings.set(settingsKeys.selectedLine, settingValue(k)).then(() => settings.save()));
    if (k % 8 === 0) {
      // A rule set that went missing is copied again before the next configuration is written.
      const victim = path.join(harness.dataDir, rules[k % rules.length]!);
      if (existsSync(victim)) unlinkSync(victim);
    }
    steps.push(harness.invoke("write_singbox_config", { configJson: configText(k) }));
  }
  return Promise.all(steps).then(() => undefined);
}

export const writeKilledTrial: Trial = {
  name: "host killed during a burst of writes",
  runs: { quick: 5, long: 20 },
  budgetMs: { quick: 120_000, long: 400_000 },

  async setup() {
    // How long one whole burst takes here: the window the kills fall into.
    const root = mkdtempSync(path.join(tmpdir(), "orvyn-trial-write-"));
    const harness = startHost(root);
    try {
      await harness.invoke("singbox_status");
      const started = performance.now();
      await burst(harness);
      return performance.now() - started;
    } finally {
      await harness.stop();
    }
  },

  async run(ctx, shared) {
    const burstMs = shared as number;
    const root = mkdtempSync(path.join(tmpdir(), "orvyn-trial-write-"));
    try {
      let harness = startHost(root);
      const settings = settingsOn(harness);
      await settings.set(settingsKeys.selectedLine, settingValue(0));
      await settings.set(settingsKeys.clashGlobal, true);
      await settings.save();
      await harness.invoke("write_singbox_config", { configJson: configText(0) });

      const writing = burst(harness);
      writing.catch(() => undefined); // cut off by the kill
      const delay = Math.round(ctx.random() * burstMs);
      await sleep(delay);
      await harness.crash();
      ctx.note(`killed +${delay} ms of ${burstMs.toFixed(0)} ms`);

      const data = harness.dataDir;
      const stored = readSettingsFile(data);
      const line = stored[settingsKeys.selectedLine];
      const k = typeof line === "string" ? (JSON.parse(line) as { id: number }).id : -1;
      check(line === settingValue(k), "the selected line is none of the values written");
      check(stored[settingsKeys.clashGlobal] === true, "a key the burst did not touch changed");
      const config = JSON.parse(readFileSync(path.join(data, "config.json"), "utf8")) as { version: number };
      check(
        readFileSync(path.join(data, "config.json"), "utf8") === configText(config.version),
        "config.json is none of the versions written",
      );
      for (const name of readdirSync(rulesDir)) {
        const copy = path.join(data, name);
        if (existsSync(copy)) {
          check(
            readFileSync(copy).equals(readFileSync(path.join(rulesDir, name))),
            `rule set ${name} is not whole`,
          );
        }
      }
      ctx.note(`settings at write ${k}, config at write ${config.version}`);

      harness = startHost(root);
      try {
        await harness.invoke("singbox_status");
        const left = leftoverTemporaryFiles(data);
        check(left.length === 0, `temporary files left after the next start: ${left.join(", ")}`);
        const again = settingsOn(harness);
        check((await again.get(settingsKeys.selectedLine)) === line, "the next start reads another value");
        for (const name of readdirSync(rulesDir))
          check(existsSync(path.join(data, name)), `rule set ${name} missing after the next start`);
      } finally {
        await harness.stop();
      }
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  },
};
