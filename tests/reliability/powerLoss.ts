// Power loss during a burst of writes, for real: a killed process keeps the page cache, so only
// the record of the host's file-system calls shows what a power loss could leave. The host runs
// under strace through two starts on the same folders: the first on an empty account (the data
// folder is made, the rule sets copied, the install identity written, a burst of "settings.json"
// and "config.json" writes, an engine started on the last configuration), the next after a rule set went missing (copied again
// at start-up) with another burst. Every crash state of each record (crashStates.ts) must leave
// every file whole, as it was before or as written, and every write the host had answered (a
// settings set or save, a configuration written, the engine started on it) in place.
//
// The check must be able to fail: each record is checked again without its fsyncs of one kind
// (the files', the data folder's, the data folder's parent's), and each of those must fail.
//
// Bounds: the quick form's burst is small (8 writes of each file per start: some thousands of
// crash states); at most `MAX_STATES` states are checked per record, sampled with the trial's
// seed beyond that.
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { settingsKeys } from "../../ui/stores/settingsKeys";
import { Harness, buildDir } from "../support/harness";
import {
  buildHistory,
  checkCrashStates,
  contentAfterAll,
  failureText,
  withoutSyncs,
  type Commitment,
  type FileRule,
  type History,
} from "./crashStates";
import { parseStrace, stringArg, type Call } from "./straceLog";
import { settingsOn } from "./support";
import { check, type RunContext, type Trial } from "./trial";

const MAX_STATES = 100_000;
const rulesDir = path.join(buildDir, "resources", "rules");
const RULE_SETS = existsSync(rulesDir) ? readdirSync(rulesDir).sort() : [];

/** The calls the model reads; anything else the host does to its files is left out of the record. */
const TRACED = [
  "open",
  "openat",
  "creat",
  "write",
  "writev",
  "pwrite64",
  "pwritev",
  "pwritev2",
  "ftruncate",
  "truncate",
  "fallocate",
  "copy_file_range",
  "sendfile",
  "splice",
  "rename",
  "renameat",
  "renameat2",
  "unlink",
  "unlinkat",
  "rmdir",
  "mkdir",
  "mkdirat",
  "link",
  "linkat",
  "symlink",
  "symlinkat",
  "fsync",
  "fdatasync",
  "sync",
  "syncfs",
  "execve",
];

function settingValue(k: number): string {
  return JSON.stringify({ id: k, name: `line ${k}` });
}

function configText(k: number): string {
  return JSON.stringify({ log: { level: "info" }, version: k, padding: "y".repeat(2_000 + k) }, null, 2);
}

/** Which value of the burst a settings file holds (0: none yet), or null when it is none of them. */
function settingsVersion(content: Buffer | null, others: Record<string, unknown>): number | null {
  if (content === null) return Object.keys(others).length === 0 ? 0 : null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(content.toString("utf8"));
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const { [settingsKeys.selectedLine]: line, ...rest } = parsed as Record<string, unknown>;
  if (JSON.stringify(rest) !== JSON.stringify(others)) return null;
  if (line === undefined) return 0;
  const k = typeof line === "string" ? (JSON.parse(line) as { id?: unknown }).id : undefined;
  return typeof k === "number" && line === settingValue(k) ? k : null;
}

function configVersion(content: Buffer | null): number | null {
  if (content === null) return 0;
  try {
    const { version } = JSON.parse(content.toString("utf8")) as { version?: unknown };
    return typeof version === "number" && content.toString("utf8") === configText(version) ? version : null;
  } catch {
    return null;
  }
}

function ruleSetVersion(name: string): (content: Buffer | null) => number | null {
  const whole = readFileSync(path.join(rulesDir, name));
  return (content) => (content === null ? 0 : content.equals(whole) ? 1 : null);
}

interface Recorded {
  label: string;
  history: History;
  rules: FileRule[];
  /** The folders whose fsyncs the check must miss when they are gone. */
  folders: string[];
}

/** What the host's answers on standard output promise: the files each answered call wrote. */
function commitmentsFrom(dataDir: string, sent: Map<number, string>) {
  const config = path.join(dataDir, "config.json");
  const settings = path.join(dataDir, "settings.json");
  const byCommand = (command: string): string[] => {
    if (/^plugin:store\|(set|save|delete|clear|reset)$/.test(command)) return [settings];
    if (command === "write_singbox_config") return [config, ...RULE_SETS.map((n) => path.join(dataDir, n))];
    if (command === "start_singbox") return [config];
    if (command === "read_install_id") return [path.join(dataDir, "install_id")];
    return [];
  };
  return (call: Call): Commitment[] => {
    if (call.name === "execve") {
      const argv = call.args[1]?.kind === "list" ? call.args[1].items.map(stringArg) : [];
      const at = argv.indexOf("-c");
      if (path.basename(stringArg(call.args[0]) ?? "") === "sing-box" && at >= 0 && argv[at + 1]) {
        return [{ file: path.resolve(argv[at + 1]!), label: "the engine's start" }];
      }
      return [];
    }
    const out = call.args[0];
    const data = call.args[1];
    if (call.name !== "write" || out?.kind !== "fd" || out.fd !== "1" || data?.kind !== "string") return [];
    const found: Commitment[] = [];
    for (const line of data.bytes.toString("utf8").split("\n")) {
      let answer: { id?: unknown; ok?: unknown };
      try {
        answer = JSON.parse(line) as { id?: unknown; ok?: unknown };
      } catch {
        continue;
      }
      const command = typeof answer.id === "number" ? sent.get(answer.id) : undefined;
      if (answer.ok !== true || command === undefined) continue;
      for (const file of byCommand(command))
        found.push({ file, label: `the answer to ${command} #${String(answer.id)}` });
    }
    return found;
  };
}

/** The modelled files and folders as they are on the disk now (the state a record starts from). */
function snapshot(root: string, dataDir: string, files: string[]) {
  const folders = [root, dataDir].filter((f) => existsSync(f));
  const contents = new Map<string, Buffer>();
  for (const f of files) if (existsSync(f)) contents.set(f, readFileSync(f));
  return { folders, files: contents };
}

/** One start of the host under strace: a burst of writes, an engine start, a quit. */
async function recordStart(
  ctx: RunContext,
  root: string,
  label: string,
  burst: { from: number; count: number },
  others: Record<string, unknown>,
): Promise<Recorded> {
  const dataDir = path.join(root, "data");
  const settingsFile = path.join(dataDir, "settings.json");
  const configFile = path.join(dataDir, "config.json");
  const installIdFile = path.join(dataDir, "install_id");
  const ruleFiles = RULE_SETS.map((n) => path.join(dataDir, n));
  const files = [settingsFile, configFile, installIdFile, ...ruleFiles];
  // The harness's folder and its resources are there before the host starts, as an installation's are.
  cpSync(rulesDir, path.join(root, "resources", "rules"), { recursive: true });
  const initial = snapshot(root, dataDir, files);
  const traceFile = path.join(path.dirname(root), `${path.basename(root)}-${label}.strace`);
  const sent = new Map<number, string>();
  const harness = Harness.start({
    root,
    launcher: [
      "strace",
      "-f",
      "-qq",
      "--seccomp-bpf",
      "-y",
      "-xx",
      "-s",
      "1048576",
      "-e",
      "signal=none",
    ].concat(["-e", `trace=${TRACED.join(",")}`, "-o", traceFile, "--"]),
    onCall: (id, command) => sent.set(id, command),
    extraArgs: ["--setup-hook", "yes"],
  });
  let installId = "";
  try {
    await harness.invoke("singbox_status"); // answered once the start-up has run
    // The page's first call: the first start writes the identity, the next reads it.
    installId = String(await harness.invoke("read_install_id"));
    const settings = settingsOn(harness);
    const steps: Promise<unknown>[] = [];
    for (let k = burst.from; k < burst.from + burst.count; k += 1) {
      steps.push(settings.set(settingsKeys.selectedLine, settingValue(k)).then(() => settings.save()));
      steps.push(harness.invoke("write_singbox_config", { configJson: configText(k) }));
    }
    await Promise.all(steps);
    await harness.invoke("start_singbox", { tunMode: false });
    await harness.invoke("stop_singbox");
  } finally {
    await harness.stop({ keepFolders: true });
  }
  const calls = parseStrace(readFileSync(traceFile, "utf8"));
  rmSync(traceFile, { force: true });
  const scope = {
    folders: [root, dataDir],
    tracks: (file: string) =>
      files.some((f) => file === f || file.startsWith(`${f}.tmp-`) || file === `${f}.corrupt`),
    cwd: process.cwd(),
  };
  const history = buildHistory(calls, scope, initial, commitmentsFrom(dataDir, sent));
  const rules: FileRule[] = [
    { file: settingsFile, version: (c) => settingsVersion(c, others) },
    { file: configFile, version: configVersion },
    { file: installIdFile, version: (c) => (c === null ? 0 : c.toString("utf8") === installId ? 1 : null) },
    ...RULE_SETS.map((n) => ({ file: path.join(dataDir, n), version: ruleSetVersion(n) })),
  ];
  // The model must end where the disk did: otherwise it misread the record.
  for (const file of files) {
    const modelled = contentAfterAll(history, file);
    const real = existsSync(file) ? readFileSync(file) : null;
    check(
      (modelled === null && real === null) || (modelled !== null && real !== null && modelled.equals(real)),
      `${label}: the model of the record ends with another ${path.basename(file)} than the disk holds`,
    );
  }
  const commits = history.commits.length;
  check(commits >= burst.count * 2, `${label}: only ${commits} answered writes found in the record`);
  ctx.note(`${label}: ${calls.length} calls, ${commits} writes reported done`);
  return { label, history, rules, folders: initial.folders.length === 2 ? [dataDir] : [root, dataDir] };
}

function checkRecord(ctx: RunContext, record: Recorded): void {
  const options = { maxStates: MAX_STATES, random: () => ctx.random() };
  const report = checkCrashStates(record.history, record.rules, options);
  ctx.note(
    `${record.label}: ${report.states} crash states at ${report.crashPoints} points (${report.distinctStates} distinct${report.sampled ? ", sampled" : ""})`,
  );
  check(
    report.failingStates === 0,
    `${record.label}: ${report.failingStates} crash states break a rule, e.g.\n${report.failures.map(failureText).join("\n")}`,
  );

  // Each kind of fsync the host makes must be one the check cannot do without.
  const kinds: [string, (objects: string[]) => boolean][] = [
    ["the files' fsyncs", (objects) => objects.some((o) => o.startsWith("node:"))],
    ...record.folders.map(
      (folder) =>
        [
          `the fsyncs of ${path.basename(folder)}/`,
          (objects: string[]) => objects.includes(`folder:${folder}`),
        ] as [string, (objects: string[]) => boolean],
    ),
  ];
  for (const [kind, picks] of kinds) {
    const matching = record.history.syncs.filter((s) => s.objects !== "all" && picks(s.objects));
    check(matching.length > 0, `${record.label}: the record holds none of ${kind}`);
    const without = withoutSyncs(record.history, (s) => s.objects !== "all" && picks(s.objects));
    const broken = checkCrashStates(without, record.rules, { ...options, stopAfter: 1 });
    check(broken.failingStates > 0, `${record.label}: without ${kind} every crash state still passes`);
    const first = broken.failures[0];
    ctx.note(`without ${kind}: fails (${first?.problems[0]})`);
  }
}

export const powerLossTrial: Trial = {
  name: "power loss during a burst of writes (recorded calls, every crash state)",
  runs: { quick: 1, long: 5 },
  budgetMs: { quick: 120_000, long: 600_000 },

  setup() {
    const strace = spawnSync("strace", ["-V"], { encoding: "utf8" });
    if (strace.status !== 0) throw new Error("strace is missing (scripts/setup.sh installs it)");
    if (RULE_SETS.length === 0) throw new Error(`no rule sets in ${rulesDir}: build first`);
    return Promise.resolve();
  },

  async run(ctx, _shared) {
    const count = ctx.index === 0 ? 8 : 24;
    const base = mkdtempSync(path.join(tmpdir(), "orvyn-trial-power-"));
    const root = path.join(base, "host");
    try {
      const first = await recordStart(ctx, root, "first start", { from: 1, count }, {});
      checkRecord(ctx, first);
      // A rule set goes missing between two runs; the next start copies it again.
      unlinkSync(path.join(root, "data", RULE_SETS[ctx.index % RULE_SETS.length]!));
      const next = await recordStart(ctx, root, "next start", { from: count + 1, count }, {});
      checkRecord(ctx, next);
    } finally {
      rmSync(base, { recursive: true, force: true });
    }
  },
};
