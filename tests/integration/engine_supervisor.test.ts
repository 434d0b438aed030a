// The engine supervisor through the real host harness, with a fake engine
// that holds the engine's fixed loopback ports while it runs.
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Harness } from "../support/harness";

const enginePorts = [9090, 15490, 33210, 33211];

interface Status {
  running: boolean;
  pid: number | null;
  lastError: string | null;
}

/** A "sing-box" that records its arguments, listens on the fixed ports and prints a line. */
function fakeEngine(dir: string): void {
  const file = path.join(dir, "sing-box");
  writeFileSync(
    file,
    `#!${process.execPath}
const fs = require("node:fs");
const net = require("node:net");
const args = process.argv.slice(2);
fs.writeFileSync(args[4] + "/engine.args", JSON.stringify(args));
let open = 0;
for (const port of ${JSON.stringify(enginePorts)}) {
  net.createServer().listen(port, "127.0.0.1", () => {
    if (++open === ${enginePorts.length}) console.log("listening\\n\\n");
  });
}
`,
  );
  chmodSync(file, 0o755);
}

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

async function until<T>(fn: () => Promise<T>, ok: (v: T) => boolean, ms = 10_000): Promise<T> {
  const deadline = Date.now() + ms;
  let v = await fn();
  while (!ok(v) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    v = await fn();
  }
  return v;
}

describe("engine supervisor", () => {
  let h: Harness | undefined;
  let sidecars: string | undefined;
  afterEach(async () => {
    await h?.stop();
    h = undefined;
    if (sidecars) rmSync(sidecars, { recursive: true, force: true });
  });

  it("writes the configuration, runs the engine, reports it and frees its ports on stop", async () => {
    sidecars = mkdtempSync(path.join(tmpdir(), "orvyn-engine-"));
    fakeEngine(sidecars);
    h = Harness.start({ sidecarDir: sidecars });
    const status = () => h!.invoke("singbox_status") as Promise<Status>;

    await expect(h.invoke("start_singbox", { tunMode: false })).rejects.toThrow(
      "config.json not found; call write_singbox_config first",
    );
    const config = '{"log":{"output":"box.log"}}';
    const configPath = path.join(h.dataDir, "config.json");
    expect(await h.invoke("write_singbox_config", { configJson: config })).toBe(configPath);
    expect(await h.invoke("read_singbox_config")).toBe(config);

    expect(await h.invoke("start_singbox", { tunMode: false })).toBeNull();
    const running = await status();
    expect(running).toEqual({ running: true, pid: expect.any(Number) as number, lastError: null });
    expect(Object.keys(running)).toEqual(["running", "pid", "lastError"]);
    const log = await until(
      () => Promise.resolve(h!.log()),
      (l) => l.includes("[sing-box] listening"),
    );
    expect(log).toContain(`[veyra_lib::singbox][INFO] sing-box started pid=${running.pid}`);
    expect(log).not.toMatch(/\[sing-box\] *\n/);
    expect(JSON.parse(readFileSync(path.join(h.dataDir, "engine.args"), "utf8"))).toEqual([
      "run",
      "-c",
      configPath,
      "-D",
      h.dataDir,
    ]);
    expect(await portFree(15490)).toBe(false);

    expect(await h.invoke("stop_singbox")).toBeNull();
    expect(await status()).toEqual({ running: false, pid: null, lastError: null });
    for (const port of enginePorts) {
      expect(
        await until(
          () => portFree(port),
          (free) => free,
        ),
      ).toBe(true);
    }
    expect(
      await until(
        () => Promise.resolve(h!.log()),
        (l) => l.includes("sing-box exited code=None"),
      ),
    ).toContain("[veyra_lib::singbox][INFO] sing-box stopped");
    expect((await status()).lastError).toBeNull();
  });
});
