// Cold start to first paint and idle memory of the real program under Xvfb.
//   xvfb-run -a node bench/startup.mjs [runs] [--reference EXE] [--json]
// Each run starts the program in fresh folders with its own session bus and
// waits for the page's "page ready" log line (the first painted frame); then,
// after the page has settled, sums RSS and PSS of the host and its WebKit
// processes from /proc. With --reference, the reference window (a bare web
// view, bench/reference_window.cpp) runs too, runs interleaved; --json prints
// one JSON line per program instead of the text.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(import.meta.dirname, "..");
const app = path.join(process.env.ORVYN_BUILD_DIR ?? path.join(root, "build"), "orvynjs");
const args = process.argv.slice(2);
const flag = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? undefined : args.splice(i, 2)[1];
};
const reference = flag("--reference");
const json = args.includes("--json");
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 7);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sandbox() {
  const dir = mkdtempSync(path.join(tmpdir(), "orvyn-bench-"));
  const env = { ...process.env };
  for (const [k, v] of Object.entries({
    HOME: "home",
    XDG_CONFIG_HOME: "config",
    XDG_DATA_HOME: "data",
    XDG_STATE_HOME: "state",
    XDG_CACHE_HOME: "cache",
    XDG_RUNTIME_DIR: "run",
  })) {
    env[k] = path.join(dir, v);
    mkdirSync(env[k], { recursive: true });
  }
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { dir, env };
}

function children(pid) {
  const out = [];
  for (const e of readdirSync("/proc")) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(e));
    } catch {
      /* gone */
    }
  }
  return out;
}

function memory(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  return { pid, name, rss: kb("Rss") / 1024, pss: kb("Pss") / 1024 };
}

function findProgram(pid, exe) {
  // dbus-run-session → the program (its name as the kernel keeps it: 15 characters)
  const comm = path.basename(exe).slice(0, 15);
  for (const c of children(pid)) {
    if (readFileSync(`/proc/${c}/comm`, "utf8").trim() === comm) return c;
  }
  return null;
}

async function once(exe) {
  const sb = sandbox();
  const t0 = performance.now();
  const child = spawn("dbus-run-session", ["--", exe], { env: sb.env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  const ready = new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d.toString();
      if (out.includes("page ready")) resolve(performance.now() - t0);
    });
    child.on("exit", () => reject(new Error(`exited early:\n${out}`)));
  });
  const firstPaint = await ready;
  await sleep(3000);
  const host = findProgram(child.pid, exe);
  const procs = host ? [host, ...children(host)].map(memory) : [];
  if (host) process.kill(host, "SIGTERM");
  await new Promise((r) => child.on("exit", r));
  rmSync(sb.dir, { recursive: true, force: true });
  return { firstPaint, procs };
}

function report(label, results) {
  const total = (r, key) => r.procs.reduce((s, p) => s + p[key], 0);
  console.log(
    JSON.stringify({
      bench: "startup",
      program: label,
      firstPaintMs: results.map((r) => Math.round(r.firstPaint)),
      pssMB: results.map((r) => +total(r, "pss").toFixed(1)),
      rssMB: results.map((r) => +total(r, "rss").toFixed(1)),
    }),
  );
}

if (json) {
  const programs = [["app", app], ...(reference ? [["reference", path.resolve(reference)]] : [])];
  const results = new Map(programs.map(([label]) => [label, []]));
  for (let i = 0; i < runs; i++) {
    // Interleaved, the order turning each run, so that a busy moment of the machine hits both.
    const order = i % 2 === 0 ? programs : [...programs].reverse();
    for (const [label, exe] of order) results.get(label).push(await once(exe));
  }
  for (const [label] of programs) report(label, results.get(label));
  process.exit(0);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
for (let i = 0; i < runs; i++) results.push(await once(app));
const paints = results.map((r) => r.firstPaint);
const last = results.at(-1).procs;
console.log(
  `cold start to first paint, ${runs} runs: median ${median(paints).toFixed(0)} ms (min ${Math.min(...paints).toFixed(0)}, max ${Math.max(...paints).toFixed(0)})`,
);
for (const p of last)
  console.log(`  ${p.name.padEnd(22)} RSS ${p.rss.toFixed(1)} MB  PSS ${p.pss.toFixed(1)} MB`);
const pss = results.map((r) => r.procs.reduce((s, p) => s + p.pss, 0));
const rss = results.map((r) => r.procs.reduce((s, p) => s + p.rss, 0));
console.log(
  `idle window, all processes: median RSS ${median(rss).toFixed(1)} MB, median PSS ${median(pss).toFixed(1)} MB`,
);
