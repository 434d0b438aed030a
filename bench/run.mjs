// Runs the benchmarks of bench/ against a finished build and prints one table: each figure as the
// median (min–max) of its runs, beside its reference or floor where one exists, the ratio of the
// medians, and whether the goal is met. Started by bench/run, which builds first.
//
//   node bench/run.mjs [--runs N] [--long]     (build folder: $ORVYN_BUILD_DIR, default build/)
// --long adds the rows that take minutes (the memory of a window hidden for ten minutes).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(import.meta.dirname, "..");
const build = path.resolve(process.env.ORVYN_BUILD_DIR ?? path.join(root, "build"));
const argv = process.argv.slice(2);
const long = argv.includes("--long");
const runsAt = argv.indexOf("--runs");
const runs = runsAt >= 0 ? Number(argv[runsAt + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error("--runs takes a whole number of at least 1");

// Production React and MUI for the benchmarks that render in Node.
const env = { ...process.env, ORVYN_BUILD_DIR: build, NODE_ENV: "production" };

/** Runs a benchmark and returns its JSON lines (other output goes to the log only). */
function jsonLines(what, command, args) {
  process.stderr.write(`bench/run: ${what}…\n`);
  const r = spawnSync(command, args, { cwd: root, env, encoding: "utf8", maxBuffer: 64 << 20 });
  if (r.status !== 0) {
    process.stderr.write(`${what} failed (${r.status ?? r.signal}):\n${r.stdout}\n${r.stderr}\n`);
    return [];
  }
  return r.stdout
    .split("\n")
    .filter((l) => l.startsWith("{"))
    .map((l) => JSON.parse(l));
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
function median(xs) {
  const s = sorted(xs);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 === 1 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}
const digits = (x) => (Math.abs(x) >= 100 ? 0 : Math.abs(x) >= 10 ? 1 : 2);
const num = (x, d = digits(x)) => x.toFixed(d);
/** "median (min–max) unit" of samples, or the one value; the median sets the decimals. */
function figure(xs, unit) {
  const m = median(xs);
  if (xs.length === 1) return `${num(m)} ${unit}`;
  const d = digits(m);
  return `${num(m, d)} (${num(Math.min(...xs), d)}–${num(Math.max(...xs), d)}) ${unit}`;
}

const rows = [];
/**
 * A row: the figure's samples; beside it a reference or floor (samples or one value) and the goal
 * as the highest ratio of the medians allowed, or a plain limit on the median.
 */
function row(name, samples, unit, { against, againstName, maxRatio, limit } = {}) {
  const m = median(samples);
  let ratio = "";
  let met = "";
  let goal = "";
  if (against !== undefined) {
    const a = Array.isArray(against) ? median(against) : against;
    ratio = (m / a).toFixed(2);
    if (maxRatio !== undefined) {
      goal = `≤ ${maxRatio.toFixed(2)} ×`;
      met = m / a <= maxRatio ? "yes" : "no";
    }
  } else if (limit !== undefined) {
    goal = `≤ ${limit} ${unit}`;
    met = m <= limit ? "yes" : "no";
  }
  const beside =
    against === undefined
      ? ""
      : `${againstName}: ${Array.isArray(against) ? figure(against, unit) : `${num(against)} ${unit}`}`;
  rows.push([name, figure(samples, unit), beside, ratio, goal, met]);
}

// The UI bundle.
for (const b of jsonLines("UI bundle", "node", ["bench/bundle.mjs", path.join(build, "ui-dist")])) {
  row("UI scripts, gzip, all", [b.allJsGzipKB], "kB", { limit: 300 });
  row("UI scripts, gzip, before the sign-in screen", [b.signInJsGzipKB], "kB", { limit: 200 });
}

// The host executable, stripped.
{
  const dir = mkdtempSync(path.join(tmpdir(), "orvyn-bench-strip-"));
  try {
    const out = path.join(dir, "orvynjs");
    execFileSync("strip", ["-o", out, path.join(build, "orvynjs")]);
    row("host executable, stripped", [statSync(out).size / 1e6], "MB");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Start-up and idle memory, the program and the reference window interleaved.
{
  const startupArgs = [
    "bench/startup.mjs",
    String(runs),
    "--reference",
    path.join(build, "reference_window"),
    "--json",
  ];
  const lines = process.env.DISPLAY
    ? jsonLines("start-up", "node", startupArgs)
    : jsonLines("start-up (Xvfb)", "xvfb-run", [
        "-a",
        "-s",
        "-screen 0 1280x1024x24",
        "node",
        ...startupArgs,
      ]);
  const app = lines.find((l) => l.program === "app");
  const ref = lines.find((l) => l.program === "reference");
  if (app && ref) {
    const vs = { againstName: "reference window" };
    row("cold start → first painted frame", app.firstPaintMs, "ms", {
      ...vs,
      against: ref.firstPaintMs,
      maxRatio: 1.1,
    });
    row("idle window PSS, all processes", app.pssMB, "MB", { ...vs, against: ref.pssMB, maxRatio: 1.05 });
    row("idle window RSS, all processes", app.rssMB, "MB", { ...vs, against: ref.rssMB });
  }
}

// Connecting: the engine's own start-up sets the floor with the host's fixed pause before a start.
{
  const engine = jsonLines("engine start-up", path.join(build, "engine_bench"), ["0"]).find(
    (l) => l.bench === "engine",
  );
  const conn = jsonLines("connection", "npx", [
    "tsx",
    "bench/connection.bench.ts",
    String(runs),
    "--json",
  ]).find((l) => l.bench === "connection");
  if (engine) row("engine start-up (substitute) → listeners up", engine.startMs, "ms");
  if (conn) {
    const floor = conn.startPauseMs + (engine ? median(engine.startMs) : 0);
    row('connect press → "connected"', conn.connectMs, "ms", {
      against: floor,
      againstName: `floor (${conn.startPauseMs} ms pause + engine start-up)`,
      maxRatio: 1.1,
    });
    row("hot line switch", conn.lineSwitchMs, "ms");
    row("live mode switch", conn.modeSwitchMs, "ms", {
      against: conn.modeSettleMs,
      againstName: "fixed settle wait",
      maxRatio: 1.1,
    });
  }
}

// The URL test of a long line list against its ideal.
for (const u of jsonLines("URL test", "npx", ["tsx", "bench/url_test.bench.ts", String(runs), "--json"])) {
  row(`URL test, ${u.lines} lines, ${u.concurrency} at a time, ${u.delayMs} ms each`, u.totalMs, "ms", {
    against: u.idealMs,
    againstName: "ideal",
    maxRatio: 1.1,
  });
}

// The engine configuration of a 2,000-outbound subscription.
for (const c of jsonLines("configuration build", "npx", ["tsx", "bench/config_builder.bench.ts", "--json"])) {
  row(`configuration build, ${c.outbounds} outbounds`, c.buildMs, "ms");
}

// The line list of 500 lines. jsdom builds the DOM much slower than WebKit and has no layout or
// paint, so the figure is for comparing builds; the goal (≤ 100 ms) is the web view's.
for (const l of jsonLines("line list", "npx", ["tsx", "bench/line_list.bench.tsx", String(runs), "--json"])) {
  row(`line list render, ${l.lines} lines (jsdom, no layout or paint)`, l.renderMs, "ms");
}

// The web process's CPU while the traffic stream runs, the window shown and hidden.
{
  const cpuArgs = ["tsx", "bench/web_cpu.bench.ts", String(runs), "--json", ...(long ? ["--long"] : [])];
  const lines = process.env.DISPLAY
    ? jsonLines("web process CPU", "npx", cpuArgs)
    : jsonLines("web process CPU (Xvfb)", "xvfb-run", [
        "-a",
        "-s",
        "-screen 0 1280x1024x24",
        "npx",
        ...cpuArgs,
      ]);
  for (const p of lines.filter((l) => l.bench === "hiddenpss")) {
    row(`PSS growth, ${p.minutes} min hidden while connected`, [p.endMB - p.startMB], "MB", { limit: 2 });
  }
  for (const c of lines.filter((l) => l.bench === "webcpu")) {
    const per = `${c.sampleMs / 1000} s`;
    row(`web process CPU, traffic streaming, screen shown (per ${per})`, c.visiblePct, "% core", {
      limit: 2,
    });
    row(`web process CPU, traffic streaming, window hidden (per ${per})`, c.hiddenPct, "% core", {
      limit: 0.5,
    });
  }
}

// The host's HTTP relay against a direct libcurl request.
for (const r of jsonLines("relay", path.join(build, "relay_bench"), [])) {
  const relay = [r.relayUs.min, r.relayUs.median, r.relayUs.max];
  const direct = [r.directUs.min, r.directUs.median, r.directUs.max];
  row(`relay round trip, ${r.case}`, relay, "µs", { against: direct, againstName: "direct libcurl" });
}

// The table.
const head = ["figure", "median (min–max)", "reference / floor", "ratio", "goal", "met"];
const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(" | ")} |`;
console.log(`\n${runs} runs each (start-up interleaved with the reference window); build: ${build}\n`);
console.log(line(head));
console.log(`|${widths.map((w) => "-".repeat(w + 2)).join("|")}|`);
for (const r of rows) console.log(line(r));
