// Connect and line-switch times with the real host (harness), the substitute engine, the fake
// account service and loopback line servers. Prints medians of several runs, connect broken
// down by phase, and the floor of a connect measured in the same runs: the host's own start of
// the engine (\`start_singbox\`: its stop of what runs, its pause before a start, its port check,
// the spawn) until the engine's mixed inbound and REST interface accept connections. The pause is
// the host's own, so a change to it moves the floor too.
//
//   npm run bench:connection [-- runs] [--json]
// With --json it prints one JSON line with every run's figures instead (bench/run reads it).
import { connect } from "node:net";
import { performance } from "node:perf_hooks";
import { MODE_SETTLE_MS, STATUS_POLL_MS } from "../ui/core/connection/flows";
import type { Harness } from "../tests/support/harness";
import {
  ENGINE_PORTS,
  fixtureLines,
  lineJson,
  newConnection,
  startHost,
  startLoopbackWorld,
  stopHost,
} from "../tests/support/connectionRig";
import { runBench } from "./benchMain";

const json = process.argv.includes("--json");
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 7);
/** How long the engine may take to listen after the host started it. */
const LISTEN_LIMIT_MS = 30_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

const fmt = (ms: number) => `${ms.toFixed(0).padStart(6)} ms`;

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

/**
 * The floor of a connect: the host starts the engine with the configuration the last connect
 * wrote, and the engine's mixed inbound and REST interface accept connections. Stops it again.
 */
async function hostEngineStart(harness: Harness): Promise<number> {
  const started = performance.now();
  await harness.invoke("start_singbox", { tunMode: false });
  for (;;) {
    const up = await Promise.all(ENGINE_PORTS.map(accepts));
    if (up.every(Boolean)) break;
    if (performance.now() - started > LISTEN_LIMIT_MS)
      throw new Error(
        `the engine did not listen on ${ENGINE_PORTS.join(" and ")} within ${LISTEN_LIMIT_MS} ms`,
      );
    await new Promise((r) => setTimeout(r, 2));
  }
  const ms = performance.now() - started;
  await harness.invoke("stop_singbox");
  return ms;
}

async function main(): Promise<void> {
  const world = await startLoopbackWorld();
  const harness = await startHost(world);
  const connectTimes: number[] = [];
  const switchTimes: number[] = [];
  const modeTimes: number[] = [];
  const floorTimes: number[] = [];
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

      // The floor, in the same run: the host's own engine start with the configuration just used.
      floorTimes.push(await hostEngineStart(harness));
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
        floorMs: round(floorTimes),
        modeSettleMs: MODE_SETTLE_MS,
      }),
    );
    return;
  }
  console.log(`connection benchmark: ${runs} runs, ${fixtureLines.length} lines, loopback`);
  console.log(`connect (press to "connected")   median ${fmt(median(connectTimes))}`);
  console.log(
    `  floor: the host's engine start  median ${fmt(median(floorTimes))} (its pause, port check, spawn, engine listening; the status poll adds up to ${STATUS_POLL_MS} ms)`,
  );
  for (const [phase, times] of phaseTimes) {
    console.log(`  from "${phase}"`.padEnd(34) + `median ${fmt(median(times))}`);
  }
  console.log(`hot line switch                  median ${fmt(median(switchTimes))}`);
  console.log(`global mode live switch          median ${fmt(median(modeTimes))}`);
}

runBench("connection.bench", main);
