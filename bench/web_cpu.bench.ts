// CPU of the program while the engine's traffic stream runs: connected in the demo world with a
// download going through the proxy for the whole measurement, first with the connection screen
// shown (the speeds move), then with the window hidden in the tray. Each sample is the CPU time of
// every process of the program over SAMPLE_MS, as a share of one core: the host (with the tools it
// ran and reaped meanwhile), its web process and its network process, and apart from them the
// engine. Before each sample the download must still be moving bytes and, while the window is
// shown, the download speed on the screen must be above zero; bytes must have moved during the
// sample too. Otherwise the benchmark fails. Needs a display (xvfb-run) and the demo build; waits
// at most a minute for another demo world to end.
// (The memory of a window hidden for long is bench/hidden.bench.ts's.)
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" npx tsx bench/web_cpu.bench.ts [samples] [--json]
import { readFileSync, readdirSync } from "node:fs";
import { pageUrl } from "../tools/demo/layout";
import { appWindows, findAppPid, waitFor, x11 } from "../tests/e2e/support/desktop";
import { hasControl, press } from "../tests/e2e/support/page";
import { openDemo } from "../tests/e2e/support/world";
import { runBench } from "./benchMain";
import { startTrafficStream, type TrafficStream } from "./trafficStream";

const SAMPLE_MS = 5_000;
const TICKS_PER_S = 100; // USER_HZ on Linux
const MIB = 1024 * 1024;
/** The demo page's largest download, paced to 5 MiB/s: one lasts about 200 s. */
const DOWNLOAD_MIB = 1024;
const RATE = 5 * MIB;
const json = process.argv.includes("--json");
const samples = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 3);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The processes of the program by part; "engine" is counted apart from the program. */
type Part = "host" | "web" | "network" | "other" | "engine";
const PARTS: Record<string, Part> = {
  WebKitWebProces: "web",
  WebKitNetworkPr: "network",
  "sing-box": "engine",
};

interface Stat {
  name: string;
  parent: number;
  ticks: number;
  /** CPU of children it has waited for. */
  childTicks: number;
}

function stat(pid: number): Stat {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return {
    name: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")),
    parent: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]), // utime, stime
    childTicks: Number(fields[13]) + Number(fields[14]), // cutime, cstime
  };
}

/** Ticks of the host (its own and its reaped children's) and of each live child, by pid. */
function ticksByPid(host: number): Map<number, { part: Part; ticks: number }> {
  const out = new Map<number, { part: Part; ticks: number }>();
  const h = stat(host);
  out.set(host, { part: "host", ticks: h.ticks + h.childTicks });
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const s = stat(Number(entry));
      if (s.parent === host) out.set(Number(entry), { part: PARTS[s.name] ?? "other", ticks: s.ticks });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

type Shares = Record<Part | "program", number>;

interface Sample {
  shares: Shares;
  /** What the download moved during the sample, MiB/s. */
  downloadMiBps: number;
}

async function sample(host: number, stream: TrafficStream): Promise<Sample> {
  const before = ticksByPid(host);
  const bytesBefore = stream.bytes();
  const started = performance.now();
  await sleep(SAMPLE_MS);
  const after = ticksByPid(host);
  const seconds = (performance.now() - started) / 1000;
  const moved = stream.bytes() - bytesBefore;
  if (moved <= 0)
    throw new Error(`the download moved no bytes during a sample (${stream.errors().join("; ")})`);
  const ticks: Shares = { host: 0, web: 0, network: 0, other: 0, engine: 0, program: 0 };
  for (const [pid, now] of after) ticks[now.part] += now.ticks - (before.get(pid)?.ticks ?? 0);
  const share = (t: number) => +((t / TICKS_PER_S / seconds) * 100).toFixed(2);
  const shares: Shares = {
    host: share(ticks.host),
    web: share(ticks.web),
    network: share(ticks.network),
    other: share(ticks.other),
    engine: share(ticks.engine),
    program: share(ticks.host + ticks.web + ticks.network + ticks.other),
  };
  return { shares, downloadMiBps: +(moved / MIB / seconds).toFixed(2) };
}

/** Throws unless the download received bytes within the last second. */
async function bytesMoving(stream: TrafficStream): Promise<void> {
  const before = stream.bytes();
  await sleep(1000);
  if (stream.bytes() <= before)
    throw new Error(`the download stopped moving bytes (${stream.errors().join("; ") || "no error seen"})`);
}

/** The download speed the connection screen shows, in bytes per second. */
async function shownDownloadSpeed(
  demo: Awaited<ReturnType<typeof openDemo>>,
): Promise<{ text: string; value: number }> {
  const text = await demo.driver.executeScript<string | null>(
    "const e = document.querySelector('.speed-down'); return e ? e.textContent : null",
  );
  const match = /^([\d.]+)\s*(B|kB|MB|GB)\/s$/.exec((text ?? "").trim());
  if (!match) return { text: text ?? "(no speed on the screen)", value: 0 };
  const unit = { B: 1, kB: 1024, MB: MIB, GB: 1024 * MIB }[match[2] as "B" | "kB" | "MB" | "GB"];
  return { text: text ?? "", value: Number(match[1]) * unit };
}

async function measure(
  label: string,
  host: number,
  stream: TrafficStream,
  before: () => Promise<void>,
): Promise<Sample[]> {
  const out: Sample[] = [];
  for (let i = 0; i < samples; i++) {
    await before();
    await bytesMoving(stream); // also keeps the checks' own work out of the sample
    out.push(await sample(host, stream));
    if (!json) process.stderr.write(`${label} ${i + 1}: ${JSON.stringify(out.at(-1))}\n`);
  }
  return out;
}

function columns(xs: Sample[]) {
  const of = (key: keyof Shares) => xs.map((s) => s.shares[key]);
  return {
    program: of("program"),
    host: of("host"),
    web: of("web"),
    network: of("network"),
    other: of("other"),
    engine: of("engine"),
    downloadMiBps: xs.map((s) => s.downloadMiBps),
  };
}

async function main(): Promise<void> {
  const demo = await openDemo({ trayHost: true, lockWaitMs: 60_000 });
  let stream: TrafficStream | undefined;
  try {
    const { driver } = demo;
    await demo.signIn();
    await demo.goto("/lines");
    await press(driver, /^香港 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
    await press(driver, "连接");
    await waitFor("the connection", () => hasControl(driver, "断开连接"), 30_000);
    stream = startTrafficStream({
      proxyPort: 15490,
      url: pageUrl(demo.world.layout, `/download?mb=${DOWNLOAD_MIB}`),
      length: DOWNLOAD_MIB * MIB,
      bytesPerSecond: RATE,
      overlapBytes: 5 * RATE,
    });
    const s = stream;
    await demo.settle(1000).catch(() => undefined);
    await sleep(3000); // the connect's own work (the line's URL test, notices) is over
    const host = findAppPid(demo.sandbox);
    if (host === null) throw new Error("the program is not running");
    const shown = await measure("shown", host, s, async () => {
      const speed = await shownDownloadSpeed(demo);
      if (!(speed.value > 0)) throw new Error(`the screen shows no download speed: ${speed.text}`);
    });
    const [window] = appWindows(demo.sandbox);
    if (!window) throw new Error("no window");
    x11("close", window.id); // with a tray host, closing hides the window
    await waitFor("the window to hide", () => !appWindows(demo.sandbox).some((w) => w.mapped), 10_000);
    await sleep(1000);
    const hidden = await measure("hidden", host, s, () => Promise.resolve());
    const result = {
      bench: "webcpu",
      sampleMs: SAMPLE_MS,
      rateMiBps: RATE / MIB,
      shown: columns(shown),
      hidden: columns(hidden),
    };
    if (json) {
      console.log(JSON.stringify(result));
    } else {
      for (const [label, c] of [
        ["shown", result.shown],
        ["hidden", result.hidden],
      ] as const) {
        console.log(
          `CPU, % of one core per ${SAMPLE_MS / 1000} s, window ${label}: program ${c.program.join(", ")}` +
            ` (host ${c.host.join(", ")}; web ${c.web.join(", ")}; network ${c.network.join(", ")})` +
            `; engine ${c.engine.join(", ")}; download ${c.downloadMiBps.join(", ")} MiB/s`,
        );
      }
    }
  } finally {
    stream?.stop();
    await demo.close();
  }
}

runBench("web_cpu.bench", main);
