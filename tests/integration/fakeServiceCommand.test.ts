// The fake service's command line, as the end-to-end tests and the demo start it.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const main = join(root, "tools", "fakeservice", "main.ts");
let child: ChildProcessWithoutNullStreams | null = null;

// One process, so that a signal reaches the service's own handler. The tsx command runs the
// script in a child and relays signals to it; when the child does not confirm within 30 ms (a busy
// machine), tsx kills it with SIGKILL and exits with 143.
function start(args: string[]): ChildProcessWithoutNullStreams {
  child = spawn(process.execPath, ["--import", "tsx", main, ...args], { cwd: root });
  return child;
}

function firstLine(proc: ChildProcessWithoutNullStreams): Promise<string> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: proc.stdout });
    lines.once("line", resolve);
    proc.once("exit", (code) => reject(new Error(`exited with ${String(code)}`)));
  });
}

function exitOf(proc: ChildProcessWithoutNullStreams): Promise<{ code: number | null; stderr: string }> {
  let stderr = "";
  proc.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  return new Promise((resolve) => proc.once("exit", (code) => resolve({ code, stderr })));
}

afterEach(() => {
  if (child && child.exitCode === null) {
    child.kill("SIGKILL");
  }
  child = null;
});

describe("fake-service command", () => {
  it("reports where it listens, applies start-up faults and ends on SIGTERM", async () => {
    const proc = start([
      "--address",
      "127.0.4.2",
      "--address",
      "127.0.4.3",
      "--line-server",
      "127.0.0.1:29001",
      "--fault",
      '/api/v1/guest/comm/config={"status":418}',
      "--quiet",
    ]);
    const ready = JSON.parse(await firstLine(proc)) as {
      ready: boolean;
      port: number;
      addresses: string[];
      mirrors: string[];
    };
    expect(ready).toMatchObject({ ready: true, addresses: ["127.0.4.2", "127.0.4.3"], httpsPort: null });
    expect(ready.mirrors).toEqual([
      `http://127.0.4.2:${ready.port}/oss-a/config.json`,
      `http://127.0.4.2:${ready.port}/oss-b/config.json`,
    ]);
    const mirror = await fetch(`http://127.0.4.3:${ready.port}/oss-a/config.json`);
    expect(await mirror.json()).toEqual({ api: ["127.0.4.2", "127.0.4.3"] });
    expect((await fetch(`http://127.0.4.2:${ready.port}/api/v1/guest/comm/config`)).status).toBe(418);
    const sub = await fetch(
      `http://127.0.4.2:${ready.port}/api/v1/client/subscribe?token=3b1f0c2e9a7d4c58b6e2f1a0d9c8b7a6&flag=sing-box`,
    );
    expect(await sub.text()).toContain('"server_port": 29001');

    const exit = exitOf(proc);
    proc.kill("SIGTERM");
    expect((await exit).code).toBe(0);
  }, 30_000);

  it.each([
    [["--fault", "/x={bad"], "--fault /x: "],
    [["--line-server", "nowhere"], "--line-server needs HOST:PORT"],
  ])(
    "refuses %j with a clear message",
    async (args, message) => {
      const { code, stderr } = await exitOf(start(args));
      expect(code).toBe(2);
      expect(stderr).toContain(message);
      expect(stderr).toContain("Usage: fake-service");
    },
    30_000,
  );
});
