// CPU of the program's web process while the engine's traffic stream runs: connected in the demo
// world with a download going through the proxy, first with the connection screen shown (the
// speeds move), then with the window hidden in the tray. Each sample is the process's CPU time
// over a window of SAMPLE_MS, as a share of one core. Needs a display (xvfb-run) and the demo
// build; waits at most a minute for another demo world to end.
// With --long it then stops the download and, the window still hidden and connected, compares the
// PSS of the program's processes (the engine left out) at the start and the end of ten minutes.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" npx tsx bench/web_cpu.bench.ts [samples] [--json] [--long]
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { pageUrl } from "../tools/demo/layout";
import { appWindows, findAppPid, waitFor, x11 } from "../tests/e2e/support/desktop";
import { hasControl, press } from "../tests/e2e/support/page";
import { openDemo } from "../tests/e2e/support/world";

const SAMPLE_MS = 5_000;
const TICKS_PER_S = 100; // USER_HZ on Linux
const json = process.argv.includes("--json");
const samples = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 3);
const LONG_MS = process.argv.includes("--long") ? 10 * 60_000 : 0;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function webProcess(host: number): number {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === host && stat.includes("(WebKitWebProces)")) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("no web process");
}

function cpuTicks(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime, stime
}

/** PSS in MB of the program and its processes but the engine. */
function programPss(host: number): number {
  let kb = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (Number(entry) !== host && (parent !== host || stat.includes("(sing-box)"))) continue;
      const rollup = readFileSync(`/proc/${entry}/smaps_rollup`, "utf8");
      kb += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return +(kb / 1024).toFixed(1);
}

async function measure(pid: number): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < samples; i++) {
    const before = cpuTicks(pid);
    const started = performance.now();
    await sleep(SAMPLE_MS);
    const seconds = (performance.now() - started) / 1000;
    out.push(+(((cpuTicks(pid) - before) / TICKS_PER_S / seconds) * 100).toFixed(2));
  }
  return out;
}

const demo = await openDemo({ trayHost: true, lockWaitMs: 60_000 });
let download: ReturnType<typeof spawn> | undefined;
try {
  const { driver } = demo;
  await demo.signIn();
  await demo.goto("/lines");
  await press(driver, /^香港 01，/);
  await waitFor("the home screen", async () => (await demo.route()) === "/");
  await press(driver, "连接");
  await waitFor("the connection", () => hasControl(driver, "断开连接"), 30_000);
  download = spawn(
    "curl",
    [
      "-sS",
      "-o",
      "/dev/null",
      "--limit-rate",
      "5M",
      "-x",
      "http://127.0.0.1:15490",
      pageUrl(demo.world.layout, "/download?mb=4096"),
    ],
    { stdio: "ignore" },
  );
  await demo.settle(1000).catch(() => undefined);
  await sleep(3000); // the connect's own work (the line's URL test, notices) is over
  const host = findAppPid(demo.sandbox);
  if (host === null) throw new Error("the program is not running");
  const web = webProcess(host);
  const visible = await measure(web);
  const [window] = appWindows(demo.sandbox);
  if (!window) throw new Error("no window");
  x11("close", window.id); // with a tray host, closing hides the window
  await waitFor("the window to hide", () => !appWindows(demo.sandbox).some((w) => w.mapped), 10_000);
  await sleep(1000);
  const hidden = await measure(web);
  let pss: { startMB: number; endMB: number; minutes: number } | undefined;
  if (LONG_MS > 0) {
    download.kill("SIGTERM");
    await sleep(5000);
    const startMB = programPss(host);
    await sleep(LONG_MS);
    pss = { startMB, endMB: programPss(host), minutes: LONG_MS / 60_000 };
  }
  if (json) {
    console.log(
      JSON.stringify({ bench: "webcpu", sampleMs: SAMPLE_MS, visiblePct: visible, hiddenPct: hidden }),
    );
    if (pss) console.log(JSON.stringify({ bench: "hiddenpss", ...pss }));
  } else {
    if (pss)
      console.log(`PSS hidden and connected: ${pss.startMB} MB, after ${pss.minutes} min ${pss.endMB} MB`);
    console.log(
      `web process CPU, % of one core per ${SAMPLE_MS / 1000} s: shown ${visible.join(", ")}; hidden ${hidden.join(", ")}`,
    );
  }
} finally {
  download?.kill("SIGTERM");
  await demo.close();
}
process.exit(0);
