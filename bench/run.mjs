// Runs the benchmarks of bench/ against a finished build and prints one table: each figure as the
// median (min–max) of its runs, beside its reference or floor where one exists, the ratio of the
// medians, and whether the goal is met. A benchmark that fails (it ends with an error, or its
// output lacks its figures) prints "failed" and the reason in each of its rows, and the run ends
// with a non-zero status after the table. Started by bench/run, which builds first.
//
//   node bench/run.mjs [--runs N] [--long] [--only NAME,…]     (build folder: $ORVYN_BUILD_DIR, default build/)
// --long adds the rows that take an hour (the memory of a window hidden for an hour).
// --only runs some of the benchmarks: bundle, strip, startup, connection, urltest, config, linelist,
// linelistwindow, webcpu, hidden, relay, repair.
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
const NAMES = [
  "bundle",
  "strip",
  "startup",
  "connection",
  "urltest",
  "config",
  "linelist",
  "linelistwindow",
  "webcpu",
  "hidden",
  "relay",
  "repair",
];
const onlyAt = argv.indexOf("--only");
const only = onlyAt >= 0 ? (argv[onlyAt + 1] ?? "").split(",") : NAMES;
for (const name of only) {
  if (!NAMES.includes(name)) throw new Error(`--only: no benchmark named "${name}" (${NAMES.join(", ")})`);
}

// Production React and MUI for the benchmarks that render in Node.
const env = { ...process.env, ORVYN_BUILD_DIR: build, NODE_ENV: "production" };
const X_SERVER = ["-a", "-s", "-screen 0 1280x1024x24 -noreset"];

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

/** Throws unless every value is a finite number: a figure that was not measured is no figure. */
function measured(name, xs) {
  if (!Array.isArray(xs) || xs.length === 0 || !xs.every(Number.isFinite)) {
    throw new Error(`${name}: no figures in the benchmark's output`);
  }
  return xs;
}

const rows = [];
const failures = [];
/**
 * A row: the figure's samples; beside it a reference or floor (samples or one value) and the goal
 * as the highest ratio of the medians allowed, or a plain limit on the median.
 */
function row(name, samples, unit, { against, againstName, maxRatio, limit } = {}) {
  measured(name, samples);
  if (against !== undefined)
    measured(`${name} (${againstName})`, Array.isArray(against) ? against : [against]);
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
  return [name, figure(samples, unit), beside, ratio, goal, met];
}

/** The reason a benchmark's run gives for failing: its error's message, else its last words. */
function reasonOf(output) {
  const lines = output
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith("at ") && !/^Node\.js v/.test(l));
  const own = lines.findLast((l) => /^[\w.]+\.bench: /.test(l));
  const error = lines.findLast((l) => /^\w*Error: /.test(l));
  const text = (own ?? error ?? lines.at(-1) ?? "no output").replace(/^\w*Error: /, "");
  return text.length > 140 ? `${text.slice(0, 137)}…` : text;
}

/**
 * Runs one benchmark and turns its JSON lines into rows with `toRows` (which returns them). When
 * the benchmark or `toRows` fails, each of `rowNames` gets a "failed" row with the reason.
 */
function bench(name, what, rowNames, run, toRows) {
  if (!only.includes(name)) return;
  process.stderr.write(`bench/run: ${what}…\n`);
  let made;
  try {
    made = toRows(run());
  } catch (error) {
    const reason = reasonOf(error instanceof Error ? error.message : String(error));
    process.stderr.write(`bench/run: ${what} failed: ${reason}\n`);
    failures.push(what);
    made = rowNames.map((r) => [r, `failed: ${reason}`, "", "", "", ""]);
  }
  rows.push(...made);
}

/** A command's JSON lines; throws with the reason when it fails (its output goes to the log). */
function jsonLines(command, args) {
  const r = spawnSync(command, args, { cwd: root, env, encoding: "utf8", maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (r.status !== 0) {
    process.stderr.write(`${r.stdout}\n${r.stderr}\n`);
    throw new Error(`${reasonOf(`${r.stdout}\n${r.stderr}`)} (exit ${r.status ?? r.signal})`);
  }
  return r.stdout
    .split("\n")
    .filter((l) => l.startsWith("{"))
    .map((l) => JSON.parse(l));
}

/** The one JSON line of a benchmark that has this `bench` name (or every one, with `all`). */
function lineOf(lines, benchName) {
  const found = lines.find((l) => l.bench === benchName);
  if (!found) throw new Error(`no "${benchName}" figures in the benchmark's output`);
  return found;
}

/** A command under an X server of its own when there is no display. */
const withDisplay = (command, args) =>
  process.env.DISPLAY ? jsonLines(command, args) : jsonLines("xvfb-run", [...X_SERVER, command, ...args]);

// The UI bundle.
bench(
  "bundle",
  "UI bundle",
  ["UI scripts, gzip, all", "UI scripts, gzip, before the sign-in screen"],
  () => jsonLines("node", ["bench/bundle.mjs", path.join(build, "ui-dist")]),
  (lines) => {
    const b = lineOf(lines, "bundle");
    return [
      row("UI scripts, gzip, all", [b.allJsGzipKB], "kB", { limit: 300 }),
      row("UI scripts, gzip, before the sign-in screen", [b.signInJsGzipKB], "kB", { limit: 200 }),
    ];
  },
);

// The host executable, stripped.
bench(
  "strip",
  "host executable",
  ["host executable, stripped"],
  () => {
    const dir = mkdtempSync(path.join(tmpdir(), "orvyn-bench-strip-"));
    try {
      const out = path.join(dir, "orvynjs");
      execFileSync("strip", ["-o", out, path.join(build, "orvynjs")]);
      return statSync(out).size / 1e6;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  },
  (mb) => [row("host executable, stripped", [mb], "MB")],
);

// Start-up and idle memory, the program and the reference window interleaved.
{
  const names = [
    "cold start → first painted frame",
    "cold start → sign-in screen painted",
    "cold start with a saved session → connection screen painted",
    "idle window PSS, all processes",
    "idle window RSS, all processes",
  ];
  bench(
    "startup",
    "start-up",
    names,
    () => withDisplay("npx", ["tsx", "bench/startup.bench.ts", String(runs), "--json"]),
    (lines) => {
      const app = lines.find((l) => l.bench === "startup" && l.program === "app");
      const ref = lines.find((l) => l.bench === "startup" && l.program === "reference");
      if (!app || !ref) throw new Error("no start-up figures in the benchmark's output");
      const vs = (name, key, maxRatio, unit = "ms") =>
        row(name, app[key], unit, { against: ref[key], againstName: "reference window", maxRatio });
      return [
        vs(names[0], "firstPaintMs", 1.1),
        row(names[1], app.signInPaintMs, "ms", {
          against: ref.signInPaintMs,
          againstName: "reference window, sign-in snapshot",
          maxRatio: 1.1,
        }),
        row(names[2], app.connectionPaintMs, "ms", {
          against: ref.connectionPaintMs,
          againstName: "reference window, connection snapshot",
          maxRatio: 1.1,
        }),
        vs(names[3], "pssMB", 1.05, "MB"),
        vs(names[4], "rssMB", undefined, "MB"),
      ];
    },
  );
}

// Connecting, against the host's own start of the engine measured in the same runs.
bench(
  "connection",
  "engine start-up",
  ["engine start-up (substitute) → listeners up"],
  () => jsonLines(path.join(build, "engine_bench"), ["0"]),
  (lines) => [row("engine start-up (substitute) → listeners up", lineOf(lines, "engine").startMs, "ms")],
);
bench(
  "connection",
  "connection",
  ['connect press → "connected"', "hot line switch", "live mode switch"],
  () => jsonLines("npx", ["tsx", "bench/connection.bench.ts", String(runs), "--json"]),
  (lines) => {
    const conn = lineOf(lines, "connection");
    return [
      row('connect press → "connected"', conn.connectMs, "ms", {
        against: conn.floorMs,
        againstName: "floor (the host's engine start, pause included)",
        maxRatio: 1.1,
      }),
      row("hot line switch", conn.lineSwitchMs, "ms"),
      row("live mode switch", conn.modeSwitchMs, "ms", {
        against: conn.modeSettleMs,
        againstName: "fixed settle wait",
        maxRatio: 1.1,
      }),
    ];
  },
);

// The URL test of a long line list against its ideal.
bench(
  "urltest",
  "URL test",
  ["URL test"],
  () => jsonLines("npx", ["tsx", "bench/url_test.bench.ts", String(runs), "--json"]),
  (lines) => {
    const u = lineOf(lines, "urltest");
    return [
      row(`URL test, ${u.lines} lines, ${u.concurrency} at a time, ${u.delayMs} ms each`, u.totalMs, "ms", {
        against: u.idealMs,
        againstName: "ideal",
        maxRatio: 1.1,
      }),
    ];
  },
);

// The engine configuration of a 2,000-outbound subscription.
bench(
  "config",
  "configuration build",
  ["configuration build"],
  () => jsonLines("npx", ["tsx", "bench/config_builder.bench.ts", "--json"]),
  (lines) => {
    const c = lineOf(lines, "config");
    return [row(`configuration build, ${c.outbounds} outbounds`, c.buildMs, "ms")];
  },
);

// The line list of 500 lines. jsdom builds the DOM much slower than WebKit and has no layout or
// paint, so the figure is for comparing builds; the goal (≤ 100 ms) is the web view's.
bench(
  "linelist",
  "line list",
  ["line list render"],
  () => jsonLines("npx", ["tsx", "bench/line_list.bench.tsx", String(runs), "--json"]),
  (lines) => {
    const l = lineOf(lines, "linelist");
    return [row(`line list render, ${l.lines} lines (jsdom, no layout or paint)`, l.renderMs, "ms")];
  },
);

// The line list of 500 lines in the real window, from the navigation to every row painted.
bench(
  "linelistwindow",
  "line list in the window",
  ["line list render, 500 lines, in the window"],
  () => withDisplay("npx", ["tsx", "bench/line_list_window.bench.ts", String(runs), "--json"]),
  (lines) => {
    const l = lineOf(lines, "linelistwindow");
    return [row(`line list render, ${l.lines} lines, in the window`, l.renderMs, "ms", { limit: 100 })];
  },
);

// The program's CPU while the traffic stream runs, the window shown and hidden.
{
  const states = [
    ["shown", "screen shown", 2],
    ["hidden", "window hidden", 0.5],
  ];
  const names = states.flatMap(([, label]) => [
    `program CPU (host + web + network), traffic streaming, ${label}`,
    `  web process, ${label}`,
    `  host, ${label}`,
    `  network process, ${label}`,
    `engine CPU (counted apart), ${label}`,
    `download during the samples, ${label}`,
  ]);
  bench(
    "webcpu",
    "program CPU",
    names,
    () => withDisplay("npx", ["tsx", "bench/web_cpu.bench.ts", String(runs), "--json"]),
    (lines) => {
      const c = lineOf(lines, "webcpu");
      const per = `per ${c.sampleMs / 1000} s`;
      const out = [];
      for (const [key, label, limit] of states) {
        const s = c[key];
        if (!s) throw new Error(`no "${key}" figures in the benchmark's output`);
        out.push(
          row(
            `program CPU (host + web + network), traffic streaming, ${label} (${per})`,
            s.program,
            "% core",
            {
              limit,
            },
          ),
          row(`  web process, ${label}`, s.web, "% core"),
          row(`  host (with the tools it ran), ${label}`, s.host, "% core"),
          row(`  network process, ${label}`, s.network, "% core"),
        );
        if (s.other.some((x) => x > 0))
          out.push(row(`  other processes of the host, ${label}`, s.other, "% core"));
        out.push(
          row(`engine CPU (counted apart), ${label}`, s.engine, "% core"),
          row(`download during the samples, ${label}`, s.downloadMiBps, "MiB/s"),
        );
      }
      return out;
    },
  );
}

// Hidden in the tray while connected, against the reference window hidden for the same time.
{
  const names = [
    "PSS hidden 10 min while connected, all processes but the engine",
    "  web process",
    "  host",
    "  network process",
    "engine PSS (counted apart), hidden",
    "program CPU (host + web + network), hidden and connected",
    "web-process wake-ups, hidden",
    "window shown again → screen painted",
    "  reference window, shown again → painted",
  ];
  if (long) names.push("PSS growth, 50 more minutes hidden");
  bench(
    "hidden",
    "hidden in the tray",
    names,
    () => withDisplay("npx", ["tsx", "bench/hidden.bench.ts", "--json", ...(long ? ["--long"] : [])]),
    (lines) => {
      const h = lineOf(lines, "hidden");
      const ref = "reference window hidden as long";
      const part = (label, name, refName) =>
        row(`  ${label}`, [h.app.byProcess[name]], "MB", {
          against: h.reference.byProcess[refName],
          againstName: ref,
        });
      const out = [
        row(
          `PSS hidden ${h.minutes} min while connected, all processes but the engine`,
          [h.app.pssMB],
          "MB",
          {
            against: h.reference.pssMB,
            againstName: ref,
            maxRatio: 1.1,
          },
        ),
        part("web process", "WebKitWebProces", "WebKitWebProces"),
        part("host", "orvynjs", "reference_windo"),
        part("network process", "WebKitNetworkPr", "WebKitNetworkPr"),
        row("engine PSS (counted apart), hidden", [h.app.enginePssMB], "MB"),
        row(
          `program CPU (host + web + network), hidden ${h.minutes} min and connected`,
          [h.app.cpuPercent],
          "% core",
          {
            limit: 0.2,
          },
        ),
        row("web-process wake-ups, hidden", [h.app.webWakeupsPerS], "/s", { limit: 1 }),
        row("window shown again → screen painted", h.app.showPaintMs, "ms", { limit: 200 }),
        row("  reference window, shown again → painted", h.reference.showPaintMs, "ms"),
      ];
      if (h.growth) {
        out.push(
          row(
            `PSS growth, ${h.growth.minutes} more minutes hidden`,
            [h.growth.endMB - h.growth.startMB],
            "MB",
            {
              limit: 2,
            },
          ),
        );
      }
      return out;
    },
  );
}

// The host's HTTP relay against a direct libcurl request.
bench(
  "relay",
  "relay",
  ["relay round trip"],
  () => jsonLines(path.join(build, "relay_bench"), []),
  (lines) => {
    const cases = lines.filter((l) => l.relayUs && l.directUs);
    if (cases.length === 0) throw new Error("no relay figures in the benchmark's output");
    for (const r of cases) {
      if (r.failures > 0) throw new Error(`${r.failures} of ${2 * r.runs} requests failed (${r.case})`);
    }
    return cases.map((r) =>
      row(`relay round trip, ${r.case}`, [r.relayUs.min, r.relayUs.median, r.relayUs.max], "µs", {
        against: [r.directUs.min, r.directUs.median, r.directUs.max],
        againstName: "direct libcurl",
      }),
    );
  },
);

// Repair times of the simulated week, by kind of event (the trial's quick form; --long: the long one).
{
  const kinds = [
    ["sleep and wake", "repair after a wake"],
    ["engine lost while asleep", "repair after a wake, the engine lost while asleep (reconnect)"],
    ["network change", "repair after a change of uplink"],
    ["proxy rewritten", "repair after another program rewrote the desktop proxy"],
    ["engine crash", "engine crash → cleanly disconnected with its text"],
    ["service outage", "repair after a wake during an account-service outage"],
    ["host killed", "host killed → started again and connected"],
  ];
  bench(
    "repair",
    "simulated week",
    [...kinds.map(([, name]) => name), "repair, every event"],
    () => jsonLines("npx", ["tsx", "bench/repair.bench.ts", "--json", ...(long ? ["--long"] : [])]),
    (lines) => {
      const r = lineOf(lines, "repair");
      const out = kinds.map(([kind, name]) => row(name, r.kinds[kind], "ms"));
      out.push(row("repair, every event", Object.values(r.kinds).flat(), "ms"));
      return out;
    },
  );
}

// The table.
const head = ["figure", "median (min–max)", "reference / floor", "ratio", "goal", "met"];
const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(" | ")} |`;
console.log(`\n${runs} runs each (start-up interleaved with the reference window); build: ${build}\n`);
console.log(line(head));
console.log(`|${widths.map((w) => "-".repeat(w + 2)).join("|")}|`);
for (const r of rows) console.log(line(r));
if (failures.length > 0) {
  console.log(
    `\n${failures.length} benchmark(s) failed: ${failures.join(", ")} (their output is in the log above)`,
  );
  process.exitCode = 1;
}
