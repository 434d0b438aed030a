// The Linux TUN path against a fake prompt (tests/fakes/pkexec runs the root wrapper as the same
// user; the substitute engine runs as that user too). The engine's TUN set-up on Linux (its rules,
// its route table 2022 and its nftables table) is made in a network namespace of the trial's own,
// where the wrapper's ip and nft act: the trial makes it right after each start, as the engine's
// TUN would. Two ways a run can end without a stop: the host killed while the guard runs (the
// guard must end the engine and put the network back, every time), and the host, the guard and
// the engine all gone at once, as at a power loss (the next TUN start must put the network back
// before its engine runs).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { Harness, buildDir, repoRoot } from "../support/harness";
import { tunFixtureConfig } from "../support/tunConfig";
import { running } from "../support/processes";
import { lastTunRun, processesMentioning, provideRuleSets, type TunRunFiles } from "../support/tunRuns";
import { tunPortsFree } from "./support";
import { check, sleep, waitUntil, type Trial } from "./trial";

const fakes = path.join(repoRoot, "tests", "fakes");

/** What sing-box's TUN sets up on Linux and leaves when it is killed. */
const ENGINE_NETWORK = [
  "ip link set lo up",
  "ip route add 198.18.0.0/15 dev lo table 2022",
  "ip rule add priority 9000 lookup 2022",
  "ip rule add priority 9001 to 172.19.0.0/30 lookup 2022",
  "ip rule add priority 9010 lookup main",
  "nft add table inet sing-box",
  "nft add chain inet sing-box output '{ type nat hook output priority -100; }'",
].join(" && ");

/** A network namespace of the trial's own, held open by a sleeping process. */
class PrivateNetwork {
  private readonly holder: ChildProcess;

  constructor() {
    this.holder = spawn("unshare", ["--net", "sleep", "infinity"], { stdio: "ignore" });
  }

  async ready(): Promise<void> {
    const ns = () => {
      try {
        return execFileSync("readlink", [`/proc/${this.holder.pid}/ns/net`], { encoding: "utf8" }).trim();
      } catch {
        return "";
      }
    };
    const own = execFileSync("readlink", ["/proc/self/ns/net"], { encoding: "utf8" }).trim();
    await waitUntil(
      "a network namespace of the trial's own (needs root and unshare)",
      () => ns() !== "" && ns() !== own,
      5_000,
    );
  }

  /** Runs a shell command inside the namespace; gives its output. */
  run(command: string): string {
    return execFileSync("nsenter", [`--net=/proc/${this.holder.pid}/ns/net`, "sh", "-c", command], {
      encoding: "utf8",
    });
  }

  /** A tool that runs the system's own inside the namespace (for the root wrapper). */
  tool(dir: string, name: string, system: string): string {
    const file = path.join(dir, name);
    writeFileSync(file, `#!/bin/sh\nexec nsenter --net=/proc/${this.holder.pid}/ns/net ${system} "$@"\n`);
    chmodSync(file, 0o755);
    return file;
  }

  /** What of the engine's TUN set-up is there now ("" when nothing). */
  leftovers(): string {
    const rules = this.run("ip rule show; ip -6 rule show")
      .split("\n")
      .filter((line) => line.startsWith("90"));
    const table = this.run("ip route show table 2022").trim();
    const nft = this.run("nft list tables").includes("sing-box") ? "nft table inet sing-box" : "";
    return [...rules, table, nft].filter(Boolean).join("; ");
  }

  close(): void {
    this.holder.kill("SIGKILL");
  }
}

/** One run's world: the fake prompt, the wrapper's tools and the host's folders. */
class LinuxTunRun {
  readonly dir = mkdtempSync(path.join(tmpdir(), "orvyn-trial-tun-linux-"));
  readonly root = path.join(this.dir, "host");
  readonly net = new PrivateNetwork();

  startHost(): Harness {
    const extraArgs = ["--tun-platform", "linux"];
    extraArgs.push("--tun-tool", "pgrep=/usr/bin/pgrep");
    extraArgs.push("--tun-tool", `ip=${this.net.tool(this.dir, "ip", "/sbin/ip")}`);
    extraArgs.push("--tun-tool", `nft=${this.net.tool(this.dir, "nft", "/usr/sbin/nft")}`);
    const harness = Harness.start({
      root: this.root,
      tools: { pkexec: path.join(fakes, "pkexec") },
      extraArgs,
      env: { FAKE_ELEVATION_ANSWER: "allow", FAKE_SUBREAPER: path.join(buildDir, "orvyn-subreaper") },
    });
    provideRuleSets(harness);
    return harness;
  }

  /** A TUN start; then the engine's network set-up, as its TUN makes it. */
  async start(harness: Harness): Promise<{ engine: number; run: TunRunFiles }> {
    const config = tunFixtureConfig(generateClashApiSecret(), "linux");
    await harness.invoke("write_singbox_config", { configJson: config });
    await harness.invoke("start_singbox", { tunMode: true });
    const status = (await harness.invoke("singbox_status")) as { running: boolean; pid: number };
    check(status.running, "the TUN start did not run the engine");
    const run = lastTunRun(harness.dataDir);
    check(existsSync(run.pidFile), "no pid file in the run's folder");
    this.net.run(ENGINE_NETWORK);
    check(this.net.leftovers() !== "", "the engine's network set-up is not there");
    return { engine: status.pid, run };
  }

  close(): void {
    this.net.close();
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export const tunLinuxHostKilledTrial: Trial = {
  name: "Linux TUN guard: host killed while the guard runs",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 120_000, long: 600_000 },

  async run(ctx) {
    await tunPortsFree(); // an engine of the previous run may still be closing its listeners
    const world = new LinuxTunRun();
    let harness: Harness | undefined;
    try {
      await world.net.ready();
      harness = world.startHost();
      const { engine, run } = await world.start(harness);
      const delay = Math.round(ctx.random() * 2000);
      await sleep(delay);
      await harness.crash();
      const started = Date.now();
      await waitUntil("the guard to finish (pid file removed)", () => !existsSync(run.pidFile), 15_000);
      ctx.note(`killed +${delay} ms, guard done in ${Date.now() - started} ms`);
      check(!running(engine), "the root engine survived the host");
      const left = world.net.leftovers();
      check(left === "", `the guard left the engine's network set-up: ${left}`);
      check(!existsSync(run.stopFlag), "a stop flag was left behind");
      check(processesMentioning(run.dir).length === 0, "a guard of the run still runs");
      await tunPortsFree();
    } finally {
      await harness?.stop({ keepFolders: true });
      world.close();
    }
  },
};

export const tunLinuxPowerLossTrial: Trial = {
  name: "Linux TUN guard: host, guard and engine gone at once; the next TUN start repairs the network",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 120_000, long: 600_000 },

  async run(ctx) {
    await tunPortsFree(); // an engine of the previous run may still be closing its listeners
    const world = new LinuxTunRun();
    let harness: Harness | undefined;
    try {
      await world.net.ready();
      harness = world.startHost();
      const first = await world.start(harness);
      const delay = Math.round(ctx.random() * 2000);
      await sleep(delay);
      const guards = processesMentioning(first.run.dir);
      check(guards.length > 0, "no guard process found");
      // All at once, as at a power loss: nothing gets to clean up.
      for (const pid of [...guards, first.engine]) process.kill(pid, "SIGKILL");
      await harness.crash();
      await waitUntil(
        "the engine and the guard to end",
        () => ![...guards, first.engine].some(running),
        5_000,
      );
      ctx.note(`killed +${delay} ms`);
      check(world.net.leftovers() !== "", "the network changed although nothing was left to repair it");
      check(existsSync(first.run.pidFile), "the pid file went although no guard finished");
      await harness.stop({ keepFolders: true });
      await tunPortsFree();

      // The next start of the host, and its next TUN start: the wrapper repairs before its engine.
      harness = world.startHost();
      const config = tunFixtureConfig(generateClashApiSecret(), "linux");
      await harness.invoke("write_singbox_config", { configJson: config });
      await harness.invoke("start_singbox", { tunMode: true });
      const status = (await harness.invoke("singbox_status")) as { running: boolean };
      check(status.running, "the next TUN start did not run the engine");
      const left = world.net.leftovers();
      check(left === "", `the next start did not repair the network: ${left}`);
      check(!existsSync(first.run.dir), "the unfinished run's folder is still there");
      const second = lastTunRun(harness.dataDir);
      await harness.invoke("stop_singbox");
      check(!existsSync(second.pidFile), "the stop did not wait for the guard");
      check(harness.log().includes("sing-box (TUN, root) stopped and network restored"), "no stop line");
      await tunPortsFree();
    } finally {
      await harness?.stop({ keepFolders: true });
      world.close();
    }
  },
};
