// The URL test of a whole line list through the engine: 200 lines tested 8 at a time, each test a
// request through its line to a check server that answers after a fixed delay. The ideal is
// ceil(200 / 8) × the delay: every slot always busy and nothing added to each test. The engine is
// the substitute, its lines direct outbounds (the delay is the check server's, the same for every
// line), all on loopback.
//
//   npx tsx bench/url_test.bench.ts [runs] [--json]
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { createEngineRest } from "../ui/core/connection";
import { urlTestLines } from "../ui/core/latency";
import type { BoardLine } from "../ui/core/lines/boardLine";
import { buildDir } from "../tests/support/harness";

const LINES = 200;
const CONCURRENCY = 8;
const DELAY_MS = 100;
const SECRET = "bench-secret";
const json = process.argv.includes("--json");
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 3);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function listen(server: http.Server): Promise<number> {
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve((server.address() as AddressInfo).port)),
  );
}

async function freePort(): Promise<number> {
  const s = http.createServer();
  const port = await listen(s);
  await new Promise((r) => s.close(r));
  return port;
}

async function main(): Promise<void> {
  const check = http.createServer((_req, res) => {
    setTimeout(() => res.writeHead(204).end(), DELAY_MS);
  });
  const checkUrl = `http://127.0.0.1:${await listen(check)}/generate_204`;
  const apiPort = await freePort();
  const mixedPort = await freePort();
  const dir = mkdtempSync(path.join(tmpdir(), "orvyn-urltest-"));
  const tags = Array.from({ length: LINES }, (_, i) => `线路 ${String(i + 1).padStart(3, "0")}`);
  const subscription = JSON.stringify({
    log: { level: "warn" },
    inbounds: [{ type: "mixed", tag: "mixed-in", listen: "127.0.0.1", listen_port: mixedPort }],
    outbounds: [
      { type: "selector", tag: "proxy", outbounds: tags },
      ...tags.map((tag) => ({ type: "direct", tag })),
    ],
    route: { final: "proxy" },
    experimental: { clash_api: { external_controller: `127.0.0.1:${apiPort}`, secret: SECRET } },
  });
  const config = path.join(dir, "config.json");
  writeFileSync(config, subscription);
  let engine: ChildProcess | undefined;
  try {
    engine = spawn(path.join(buildDir, "sing-box"), ["run", "-c", config, "-D", dir], {
      env: { ...process.env, SBSUB_DELAY_TEST_URL: checkUrl },
      stdio: "ignore",
    });
    const rest = createEngineRest({ port: apiPort, secret: SECRET }, (url, init) => fetch(url, init));
    for (let i = 0; ; i++) {
      const up = await rest.request("GET", "/version").then(
        (a) => a.ok,
        () => false,
      );
      if (up) break;
      if (i > 100) throw new Error("the engine did not start");
      await sleep(50);
    }
    const lines: BoardLine[] = tags.map((name, i) => ({
      id: i + 1,
      name,
      type: "direct",
      tags: [],
      isOnline: true,
      rate: 1,
    }));
    const times: number[] = [];
    for (let run = 0; run < runs; run++) {
      const started = performance.now();
      const results = await urlTestLines({
        lines,
        clientToken: "bench",
        fetchSubscribe: () => Promise.resolve(subscription),
        rest,
        checkUrl,
        concurrency: CONCURRENCY,
      });
      times.push(performance.now() - started);
      const failed = [...results.values()].filter((r) => typeof r !== "number").length;
      if (results.size !== LINES || failed > 0) {
        throw new Error(`${results.size} results, ${failed} without a delay`);
      }
    }
    const idealMs = Math.ceil(LINES / CONCURRENCY) * DELAY_MS;
    if (json) {
      const round = times.map((t) => Math.round(t));
      console.log(
        JSON.stringify({
          bench: "urltest",
          lines: LINES,
          concurrency: CONCURRENCY,
          delayMs: DELAY_MS,
          idealMs,
          totalMs: round,
        }),
      );
    } else {
      const sorted = [...times].sort((a, b) => a - b);
      console.log(
        `URL test, ${LINES} lines, ${CONCURRENCY} at a time, ${DELAY_MS} ms each: median ${sorted[Math.floor(runs / 2)]!.toFixed(0)} ms ` +
          `(ideal ${idealMs} ms), ${runs} runs`,
      );
    }
  } finally {
    engine?.kill("SIGTERM");
    if (engine && engine.exitCode === null) await new Promise((r) => engine!.once("exit", r));
    check.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
