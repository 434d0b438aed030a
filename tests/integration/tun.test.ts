// The privileged TUN start through the real host harness. The substitute engine runs behind fake
// administrator prompts (tests/fakes/pkexec for Linux, tests/fakes/osascript for macOS) that run
// the generated root wrapper as the same user; the macOS wrapper's system tools are fakes too.
// The substitute accepts the TUN inbound without opening a device, so nothing here needs root.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import type { Platform } from "../../ui/core/config/platform";
import {
  desktopProxy,
  fetchThroughEngine,
  fixtureLines,
  lineJson,
  newConnection,
  portFree,
  selectorNow,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import { Harness, buildDir, repoRoot } from "../support/harness";
import { tunFixtureConfig } from "../support/tunConfig";
import { lastTunRun, liveTunRuns, provideRuleSets, stopTunRuns, TUN_PORTS } from "../support/tunRuns";

const fakes = path.join(repoRoot, "tests", "fakes");

interface Status {
  running: boolean;
  pid: number | null;
  lastError: string | null;
}

async function until<T>(fn: () => T | Promise<T>, ok: (v: T) => boolean, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  let v = await fn();
  while (!ok(v) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    v = await fn();
  }
  return v;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** A shell script that appends its arguments as one line to "<itself>.calls", then runs body. */
function recordingTool(file: string, body = "exit 0"): string {
  writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$*" >> "$0.calls"\n${body}\n`);
  chmodSync(file, 0o755);
  return file;
}

function calls(file: string): string[] {
  const log = `${file}.calls`;
  return existsSync(log) ? readFileSync(log, "utf8").split("\n").slice(0, -1) : [];
}

/** A TUN world: fake prompts and tools in a folder of its own, and the harness that uses them. */
class TunWorld {
  readonly dir = mkdtempSync(path.join(tmpdir(), "orvyn-tun-"));
  readonly promptLog = path.join(this.dir, "prompts.log");
  readonly networksetupState = path.join(this.dir, "networksetup.json");
  readonly secret = generateClashApiSecret();
  private started: Harness | undefined;

  constructor(
    readonly platform: Extract<Platform, "macos" | "linux">,
    readonly answer: "allow" | "cancel" | "no-agent" = "allow",
  ) {}

  get harness(): Harness {
    if (!this.started) throw new Error("the harness is not started");
    return this.started;
  }

  tool(name: string): string {
    return path.join(this.dir, name);
  }

  start(): Harness {
    const env = {
      FAKE_ELEVATION_ANSWER: this.answer,
      FAKE_ELEVATION_LOG: this.promptLog,
      FAKE_SUBREAPER: path.join(buildDir, "orvyn-subreaper"),
      FAKE_NETWORKSETUP_STATE: this.networksetupState,
    };
    writeFileSync(
      this.networksetupState,
      JSON.stringify({
        services: [
          { name: "Wi-Fi", dns: ["1.1.1.1", "8.8.8.8"] },
          { name: "Thunderbolt Bridge", dns: [] },
        ],
      }),
    );
    const extraArgs = ["--tun-platform", this.platform];
    if (this.platform === "macos") {
      for (const name of ["pkill", "route", "dscacheutil", "killall"]) {
        extraArgs.push("--tun-tool", `${name}=${recordingTool(this.tool(name))}`);
      }
      extraArgs.push("--tun-tool", `networksetup=${path.join(fakes, "networksetup")}`);
    } else {
      extraArgs.push("--tun-tool", `pgrep=${recordingTool(this.tool("pgrep"))}`);
      // The guard's network clean-up, answered as with nothing left to remove.
      for (const name of ["ip", "nft"]) {
        extraArgs.push("--tun-tool", `${name}=${recordingTool(this.tool(name), "exit 1")}`);
      }
    }
    this.started = Harness.start({
      tools: {
        pkexec: path.join(fakes, "pkexec"),
        osascript: path.join(fakes, "osascript"),
        route: recordingTool(this.tool("host-route"), "printf 'gateway: 192.168.1.1\\ninterface: en0\\n'"),
      },
      extraArgs,
      env,
    });
    provideRuleSets(this.harness);
    return this.harness;
  }

  /** Writes the configuration the builder makes for this platform in TUN mode. */
  async writeTunConfig(): Promise<void> {
    const config = tunFixtureConfig(this.secret, this.platform);
    await this.harness.invoke("write_singbox_config", { configJson: config });
  }

  status(): Promise<Status> {
    return this.harness.invoke("singbox_status") as Promise<Status>;
  }

  dataFile(name: string): string {
    return path.join(this.harness.dataDir, name);
  }

  /** Each prompt's arguments joined by spaces (the fakes end each with a NUL byte). */
  prompts(): string[] {
    return existsSync(this.promptLog) ? readFileSync(this.promptLog, "utf8").split("\0").slice(0, -1) : [];
  }

  dns(service: string): string[] {
    const state = JSON.parse(readFileSync(this.networksetupState, "utf8")) as {
      services: { name: string; dns: string[] }[];
    };
    return state.services.find((s) => s.name === service)!.dns;
  }

  async restConfigs(): Promise<{ mode: string }> {
    const answer = await fetch("http://127.0.0.1:9091/configs", {
      headers: { Authorization: `Bearer ${this.secret}` },
    });
    expect(answer.status).toBe(200);
    return (await answer.json()) as { mode: string };
  }

  async close(): Promise<void> {
    try {
      if (!this.started) return;
      // Whatever still runs ends through its guard, as after a quit.
      stopTunRuns(this.harness.dataDir);
      await until(
        () => liveTunRuns(this.harness.dataDir).length,
        (live) => live === 0,
      );
      await this.started.stop();
    } finally {
      rmSync(this.dir, { recursive: true, force: true });
    }
  }
}

describe("privileged TUN start through the host", () => {
  let world: TunWorld | undefined;
  beforeEach(async () => {
    // An engine of an earlier test may still be closing.
    for (const port of TUN_PORTS)
      expect(
        await until(
          () => portFree(port),
          (free) => free,
        ),
      ).toBe(true);
  });
  afterEach(async () => {
    await world?.close();
    world = undefined;
  });

  for (const platform of ["linux", "macos"] as const) {
    it(`${platform}: runs the engine through the root wrapper and stops it through its guard`, async () => {
      world = new TunWorld(platform);
      const h = world.start();
      await world.writeTunConfig();
      expect(await h.invoke("start_singbox", { tunMode: true })).toBeNull();

      const status = await world.status();
      const run = lastTunRun(h.dataDir);
      const pid = Number(readFileSync(run.pidFile, "utf8").trim());
      expect(status).toEqual({ running: true, pid, lastError: null });
      expect(alive(pid)).toBe(true);
      expect((await world.restConfigs()).mode).toBe("Rule");
      // The engine logs into "box.log" (the configuration says so): the user's file, root appends.
      const engineLog = await until(
        () => readFileSync(world!.dataFile("box.log"), "utf8"),
        (log) => log.includes("sing-box started"),
      );
      expect(engineLog).toContain(platform === "linux" ? "started at ORVYNJS-TUN" : "started at tun0");
      expect(h.log()).toContain(`[veyra_lib::singbox][INFO] sing-box (TUN, root) started pid=${pid}`);
      // Root was handed the text the host made (its record is "tun-up.sh"), never a file.
      const script = readFileSync(world.dataFile("tun-up.sh"), "utf8");
      expect(script).toContain(`\nRUN_DIR='${run.dir}'\n`);
      if (platform === "linux") {
        expect(world.prompts()).toEqual([`/bin/sh -c ${script}`]);
      } else {
        const escaped = script.replace(/[\\"]/g, (c) => `\\${c}`);
        expect(world.prompts()).toEqual([`do shell script "${escaped}" with administrator privileges`]);
        expect(calls(world.tool("route"))).toEqual(["add -ifscope en0 default 192.168.1.1"]);
        expect(world.dns("Wi-Fi")).toEqual(["172.19.0.1"]);
        expect(world.dns("Thunderbolt Bridge")).toEqual(["172.19.0.1"]);
      }

      expect(await h.invoke("stop_singbox")).toBeNull();
      expect(existsSync(run.pidFile)).toBe(false);
      expect(existsSync(run.stopFlag)).toBe(false);
      expect(h.log()).toContain("sing-box (TUN, root) stopped and network restored");
      expect(await world.status()).toEqual({ running: false, pid: null, lastError: null });
      expect(
        await until(
          () => alive(pid),
          (a) => !a,
        ),
      ).toBe(false);
      for (const port of TUN_PORTS) {
        expect(
          await until(
            () => portFree(port),
            (free) => free,
          ),
        ).toBe(true);
      }
      if (platform === "macos") {
        expect(world.dns("Wi-Fi")).toEqual(["1.1.1.1", "8.8.8.8"]);
        expect(world.dns("Thunderbolt Bridge")).toEqual([]);
        expect(calls(world.tool("route"))).toEqual([
          "add -ifscope en0 default 192.168.1.1",
          "delete -ifscope en0 default 192.168.1.1",
        ]);
      } else {
        // The start and then the guard each removed what an engine's TUN may leave: its rules,
        // its route table and its nftables table.
        const ruleDeletes = (family: string) =>
          Array.from({ length: 11 }, (_, i) => `${family} rule del priority ${9000 + i}`);
        const cleanUp = [
          ...ruleDeletes("-4"),
          "-4 route flush table 2022",
          ...ruleDeletes("-6"),
          "-6 route flush table 2022",
        ];
        expect(calls(world.tool("ip"))).toEqual([...cleanUp, ...cleanUp]);
        expect(calls(world.tool("nft"))).toEqual([
          "delete table inet sing-box",
          "delete table inet sing-box",
        ]);
      }
    });
  }

  it("ends the root engine and restores the network when the host disappears", async () => {
    world = new TunWorld("macos");
    const h = world.start();
    await world.writeTunConfig();
    await h.invoke("start_singbox", { tunMode: true });
    const pid = (await world.status()).pid!;
    expect(world.dns("Wi-Fi")).toEqual(["172.19.0.1"]);

    const run = lastTunRun(h.dataDir);
    await h.crash();
    expect(
      await until(
        () => existsSync(run.pidFile),
        (exists) => !exists,
      ),
    ).toBe(false);
    expect(alive(pid)).toBe(false);
    expect(world.dns("Wi-Fi")).toEqual(["1.1.1.1", "8.8.8.8"]);
    expect(existsSync(world.dataFile("dns-backup.txt"))).toBe(false);
  });

  const refusals = [
    ["linux", "cancel", "Error executing command as another user: Request dismissed"],
    ["linux", "no-agent", "Error executing command as another user: No authentication agent found."],
    ["macos", "cancel", "0:90: execution error: User canceled. (-128)"],
  ] as const;
  for (const [platform, answer, stderr] of refusals) {
    it(`${platform}: a prompt answered "${answer}" fails the start and leaves nothing behind`, async () => {
      world = new TunWorld(platform, answer);
      const h = world.start();
      await world.writeTunConfig();
      await expect(h.invoke("start_singbox", { tunMode: true })).rejects.toThrow(
        /^未获得管理员授权，无法开启 TUN 模式$/,
      );
      expect(world.prompts()).toHaveLength(1);
      expect(h.log()).toContain(`[veyra_lib::singbox][WARN] tun wrapper failed: ${stderr}`);
      expect(await world.status()).toEqual({ running: false, pid: null, lastError: null });
      expect(existsSync(lastTunRun(h.dataDir).dir)).toBe(false); // the wrapper never ran
      for (const port of TUN_PORTS) expect(await portFree(port)).toBe(true);
      expect(world.dns("Wi-Fi")).toEqual(["1.1.1.1", "8.8.8.8"]);
    });
  }

  it("without a prompt program the start fails with the system's text", async () => {
    // The harness has no pkexec unless a test names one: the system without polkit.
    const h = Harness.start({ extraArgs: ["--tun-platform", "linux"] });
    try {
      await h.invoke("write_singbox_config", { configJson: "{}" });
      await expect(h.invoke("start_singbox", { tunMode: true })).rejects.toThrow(
        /^提权脚本执行失败: No such file or directory$/,
      );
      expect(liveTunRuns(h.dataDir)).toEqual([]);
    } finally {
      await h.stop();
    }
  });
});

describe("the TUN switch of a connection", () => {
  let loop: LoopbackWorld;
  let host: Harness | undefined;
  let dir: string | undefined;
  beforeAll(async () => {
    loop = await startLoopbackWorld();
  });
  afterAll(async () => {
    await loop.close();
  });
  afterEach(async () => {
    if (host) {
      const dataDir = host.dataDir;
      stopTunRuns(dataDir);
      await until(
        () => liveTunRuns(dataDir).length,
        (live) => live === 0,
      );
    }
    await stopHost(host);
    host = undefined;
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("restarts the engine as root and back; a refused prompt ends the connection", async () => {
    dir = mkdtempSync(path.join(tmpdir(), "orvyn-tun-switch-"));
    // The prompt's answer is read at each call, so one run can see both answers.
    const answer = path.join(dir, "answer");
    writeFileSync(answer, "allow");
    const pkexec = path.join(dir, "pkexec");
    writeFileSync(
      pkexec,
      `#!/bin/sh\nFAKE_ELEVATION_ANSWER=$(cat '${answer}') exec '${fakes}/pkexec' "$@"\n`,
    );
    chmodSync(pkexec, 0o755);
    host = await startHost(
      loop,
      { FAKE_SUBREAPER: path.join(buildDir, "orvyn-subreaper") },
      { tools: { pkexec }, extraArgs: ["--tun-platform", "linux"] },
    );
    const { handle, session, rest } = newConnection({
      clientToken: loop.token,
      selectedLineJson: lineJson(0),
      clashGlobal: false,
      tunMode: false,
    });
    const store = handle.useStore;
    await store.getState().connect();
    expect(desktopProxy(loop, "mode")).toBe("'manual'");

    // On: the screen stores the flag first, then the engine restarts as root.
    session.tunMode = true;
    await store.getState().applyTunMode(true);
    expect(store.getState()).toMatchObject({ running: true, connecting: false, phase: "connected" });
    expect(handle.orchestrator.engineEndpoint().port).toBe(9091);
    const tunRun = lastTunRun(host.dataDir);
    const pid = Number(readFileSync(tunRun.pidFile, "utf8").trim());
    expect(await host.invoke("singbox_status")).toEqual({ running: true, pid, lastError: null });
    expect(desktopProxy(loop, "mode")).toBe("'none'");
    expect(await selectorNow(rest())).toBe(fixtureLines[0]!.name);
    expect(await fetchThroughEngine(loop, "site-t.orvyn.test", 33211)).toBe("hello through the line");
    expect(await portFree(15490)).toBe(true); // no mixed inbound in TUN mode

    // Off: the root engine ends through its guard, the plain engine and the proxy come back.
    session.tunMode = false;
    await store.getState().applyTunMode(false);
    expect(store.getState()).toMatchObject({ running: true, phase: "connected" });
    expect(handle.orchestrator.engineEndpoint().port).toBe(9090);
    expect(existsSync(tunRun.pidFile)).toBe(false);
    expect(alive(pid)).toBe(false);
    expect(desktopProxy(loop, "mode")).toBe("'manual'");
    expect(await fetchThroughEngine(loop, "site-u.orvyn.test")).toBe("hello through the line");

    // Refused: the switch goes back, and nothing runs or points at the stopped engine.
    writeFileSync(answer, "cancel");
    session.tunMode = true;
    await expect(store.getState().applyTunMode(true)).rejects.toThrow("未获得管理员授权，无法开启 TUN 模式");
    expect(session.tunMode).toBe(false);
    expect(store.getState()).toMatchObject({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: "未获得管理员授权，无法开启 TUN 模式",
    });
    expect(await host.invoke("singbox_status")).toMatchObject({ running: false, pid: null });
    expect(desktopProxy(loop, "mode")).toBe("'none'");
    for (const port of [9090, 9091, 15490, 33210, 33211]) {
      expect(
        await until(
          () => portFree(port),
          (free) => free,
        ),
      ).toBe(true);
    }
  });
});
