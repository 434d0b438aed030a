// Connect and line-switch times with the real host (harness), the substitute engine, the fake
// account service and loopback line servers. Prints medians of several runs, connect broken
// down by phase, and the floor the fixed waits set (the host's 800 ms pause before a start and
// the 200 ms status poll).
//
//   npm run bench:connection [-- runs] [--json]
// With --json it prints one JSON line with every run's figures instead (bench/run reads it).
import { performance } from "node:perf_hooks";
import { MODE_SETTLE_MS } from "../ui/core/connection/flows";
import {
  fixtureLines,
  lineJson,
  newConnection,
  startHost,
  startLoopbackWorld,
  stopHost,
} from "../tests/support/connectionRig";

const json = process.argv.includes("--json");
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 7);
const START_PAUSE_MS = 800;
const POLL_MS = 200;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

const fmt = (ms: number) => `${ms.toFixed(0).padStart(6)} ms`;

async function main(): Promise<void> {
  const world = await startLoopbackWorld();
  const harness = await startHost(world);
  const connectTimes: number[] = [];
  const switchTimes: number[] = [];
  const modeTimes: number[] = [];
  const phaseTimes = new Map<string, number[]>();
  try {
    const { handle } = newConnection({
      clientToken: world.token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    const store = handle.useStore;
    for (let run = 0; run < runs; run++) {
      let last = performance.now();
      let lastPhase = "press";
      const unsubscribe = store.subscribe((s, before) => {
        if (s.phase === before.phase) return;
        const now = performance.now();
        const list = phaseTimes.get(lastPhase) ?? [];
        list.push(now - last);
        phaseTimes.set(lastPhase, list);
        last = now;
        lastPhase = s.phase;
      });
      const pressed = performance.now();
      await store.getState().connect();
      connectTimes.push(performance.now() - pressed);
      unsubscribe();

      const target = lineJson(1 + (run % 2));
      const switched = performance.now();
      await store.getState().switchLine(target);
      switchTimes.push(performance.now() - switched);

      // Every connect starts in rule mode (the session's setting): a switch to global mode is a
      // real change each run (switching to the mode already on ends after one REST call).
      const moded = performance.now();
      await store.getState().applyGlobalMode(true);
      modeTimes.push(performance.now() - moded);

      await store.getState().disconnect();
      await store.getState().switchLine(lineJson(0));
    }
  } finally {
    await stopHost(harness);
    await world.close();
  }

  if (json) {
    const round = (xs: number[]) => xs.map((x) => Math.round(x));
    console.log(
      JSON.stringify({
        bench: "connection",
        connectMs: round(connectTimes),
        lineSwitchMs: round(switchTimes),
        modeSwitchMs: round(modeTimes),
        startPauseMs: START_PAUSE_MS,
        modeSettleMs: MODE_SETTLE_MS,
      }),
    );
    return;
  }
  console.log(`connection benchmark: ${runs} runs, ${fixtureLines.length} lines, loopback`);
  console.log(`connect (press to "connected")   median ${fmt(median(connectTimes))}`);
  console.log(
    `  floor of the fixed waits        ${fmt(START_PAUSE_MS)} (800 ms start pause; status poll adds up to ${POLL_MS} ms)`,
  );
  for (const [phase, times] of phaseTimes) {
    console.log(`  from "${phase}"`.padEnd(34) + `median ${fmt(median(times))}`);
  }
  console.log(`hot line switch                  median ${fmt(median(switchTimes))}`);
  console.log(`global mode live switch          median ${fmt(median(modeTimes))}`);
}

await main();
