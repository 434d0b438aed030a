// The TUN guard against fake tools (the macOS wrapper, its system tools and the administrator
// prompt are fakes; the substitute engine runs as the same user). Two ways a TUN run can end
// without a stop: the host killed while the guard runs (the guard must restore DNS from its
// backup and remove the backup, every time), and the host, the guard and the engine all gone at
// once, as at a power loss (the next start must restore DNS from the leftover backup).
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { Harness, buildDir, repoRoot } from "../support/harness";
import { tunFixtureConfig } from "../support/tunConfig";
import { running } from "../support/processes";
import { lastTunRun, processesMentioning, provideRuleSets } from "../support/tunRuns";
import { tunPortsFree } from "./support";
import { check, sleep, waitUntil, type Trial } from "./trial";

const fakes = path.join(repoRoot, "tests", "fakes");
const ORIGINAL_DNS = { "Wi-Fi": ["1.1.1.1", "8.8.8.8"], "Thunderbolt Bridge": [] as string[] };

function tool(dir: string, name: string, body = "exit 0"): string {
  const file = path.join(dir, name);
  writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$*" >> "$0.calls"\n${body}\n`);
  chmodSync(file, 0o755);
  return file;
}

function calls(file: string): string[] {
  return existsSync(`${file}.calls`) ? readFileSync(`${file}.calls`, "utf8").split("\n").slice(0, -1) : [];
}

/** One TUN run's world: the fake tools, the fake network settings and the host's folders. */
class TunRun {
  readonly dir = mkdtempSync(path.join(tmpdir(), "orvyn-trial-tun-"));
  readonly state = path.join(this.dir, "networksetup.json");
  readonly root = path.join(this.dir, "host");
  readonly route = tool(this.dir, "route");
  readonly dscacheutil = tool(this.dir, "dscacheutil");
  readonly killall = tool(this.dir, "killall");

  constructor() {
    writeFileSync(
      this.state,
      JSON.stringify({
        services: Object.entries(ORIGINAL_DNS).map(([name, dns]) => ({ name, dns })),
      }),
    );
  }

  private env() {
    return {
      FAKE_ELEVATION_ANSWER: "allow",
      FAKE_SUBREAPER: path.join(buildDir, "orvyn-subreaper"),
      FAKE_NETWORKSETUP_STATE: this.state,
    };
  }

  /** The host with the macOS TUN start behind the fake prompt. */
  startHost(): Harness {
    const extraArgs = ["--tun-platform", "macos"];
    extraArgs.push("--tun-tool", `pkill=${tool(this.dir, "tun-pkill")}`);
    extraArgs.push("--tun-tool", `route=${this.route}`);
    extraArgs.push("--tun-tool", `dscacheutil=${this.dscacheutil}`);
    extraArgs.push("--tun-tool", `killall=${this.killall}`);
    extraArgs.push("--tun-tool", `networksetup=${path.join(fakes, "networksetup")}`);
    const harness = Harness.start({
      root: this.root,
      tools: {
        osascript: path.join(fakes, "osascript"),
        route: tool(this.dir, "host-route", "printf 'gateway: 192.168.1.1\\ninterface: en0\\n'"),
      },
      extraArgs,
      env: this.env(),
    });
    provideRuleSets(harness);
    return harness;
  }

  /**
   * The next start of the host on the same folders, with the macOS start-up recovery: its DNS
   * restore runs "/usr/sbin/networksetup" through the shell, which the fake shell sends to the
   * fake tool.
   */
  startNextHost(): Harness {
    const sh = tool(
      this.dir,
      "sh",
      `[ "$1" = -c ] || exit 2\nexec /bin/sh -c "$(printf '%s' "$2" | sed 's#/usr/sbin/networksetup#${path.join(fakes, "networksetup")}#g')"`,
    );
    return Harness.start({
      root: this.root,
      tools: {
        sh,
        osascript: tool(this.dir, "refused-osascript", "exit 1"),
        networksetup: path.join(fakes, "networksetup"),
        dscacheutil: this.dscacheutil,
        killall: this.killall,
      },
      extraArgs: ["--startup-recovery", "macos"],
      env: this.env(),
    });
  }

  data(name: string): string {
    return path.join(this.root, "data", name);
  }

  dns(service: string): string[] {
    const state = JSON.parse(readFileSync(this.state, "utf8")) as {
      services: { name: string; dns: string[] }[];
    };
    return state.services.find((s) => s.name === service)?.dns ?? [];
  }

  dnsIsOriginal(): boolean {
    return Object.entries(ORIGINAL_DNS).every(
      ([service, dns]) => JSON.stringify(this.dns(service)) === JSON.stringify(dns),
    );
  }

  async start(harness: Harness): Promise<number> {
    const secret = generateClashApiSecret();
    const config = tunFixtureConfig(secret, "macos");
    await harness.invoke("write_singbox_config", { configJson: config });
    await harness.invoke("start_singbox", { tunMode: true });
    const status = (await harness.invoke("singbox_status")) as { running: boolean; pid: number };
    check(status.running, "the TUN start did not run the engine");
    check(this.dns("Wi-Fi").join() === "172.19.0.1", `DNS not taken over: ${this.dns("Wi-Fi").join()}`);
    check(existsSync(this.data("dns-backup.txt")), "no DNS backup after the start");
    return status.pid;
  }

  close(): void {
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export const tunHostKilledTrial: Trial = {
  name: "TUN guard: host killed while the guard runs",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 120_000, long: 600_000 },

  async run(ctx) {
    await tunPortsFree(); // an engine of the previous run may still be closing its listeners
    const run = new TunRun();
    let harness: Harness | undefined;
    try {
      harness = run.startHost();
      const engine = await run.start(harness);
      const pidFile = lastTunRun(harness.dataDir).pidFile;
      const delay = Math.round(ctx.random() * 2000);
      await sleep(delay);
      await harness.crash();
      const started = Date.now();
      await waitUntil("the guard to finish (pid file removed)", () => !existsSync(pidFile), 15_000);
      ctx.note(`killed +${delay} ms, guard done in ${Date.now() - started} ms`);
      check(!running(engine), "the root engine survived the host");
      check(run.dnsIsOriginal(), `DNS not restored: Wi-Fi ${run.dns("Wi-Fi").join()}`);
      check(!existsSync(run.data("dns-backup.txt")), "the DNS backup is still there");
      check(
        calls(run.route).at(-1) === "delete -ifscope en0 default 192.168.1.1",
        "the scoped route was not removed",
      );
      await tunPortsFree();
    } finally {
      await harness?.stop({ keepFolders: true });
      run.close();
    }
  },
};

export const tunPowerLossTrial: Trial = {
  name: "TUN guard: host, guard and engine gone at once; the next start restores DNS",
  runs: { quick: 3, long: 20 },
  budgetMs: { quick: 120_000, long: 600_000 },

  async run(ctx) {
    await tunPortsFree(); // an engine of the previous run may still be closing its listeners
    const run = new TunRun();
    let harness: Harness | undefined;
    try {
      harness = run.startHost();
      const engine = await run.start(harness);
      const delay = Math.round(ctx.random() * 2000);
      await sleep(delay);
      // The guard runs the wrapper's text, which names the run's folder.
      const guards = processesMentioning(lastTunRun(harness.dataDir).dir);
      check(guards.length > 0, "no guard process found");
      // All at once, as at a power loss: nothing gets to clean up.
      for (const pid of [...guards, engine]) process.kill(pid, "SIGKILL");
      await harness.crash();
      await waitUntil("the engine and the guard to end", () => ![...guards, engine].some(running), 5_000);
      ctx.note(`killed +${delay} ms`);
      check(
        run.dns("Wi-Fi").join() === "172.19.0.1",
        "the DNS changed although nothing was left to restore it",
      );
      check(existsSync(run.data("dns-backup.txt")), "the backup went although nothing restored it");
      await harness.stop({ keepFolders: true });

      // The wrapper flushed the DNS cache itself when it took DNS over: only the next start's
      // flushes count.
      const flushesBefore = calls(run.dscacheutil).length;
      const hupsBefore = calls(run.killall).length;
      harness = run.startNextHost();
      await harness.invoke("singbox_status"); // answered once the start-up recovery has run
      check(run.dnsIsOriginal(), `the next start did not restore DNS: Wi-Fi ${run.dns("Wi-Fi").join()}`);
      check(!existsSync(run.data("dns-backup.txt")), "the next start kept the backup");
      check(harness.log().includes("restored leftover system DNS from"), "no restore line in the log");
      check(
        calls(run.dscacheutil).slice(flushesBefore).join() === "-flushcache",
        "the DNS cache was not flushed",
      );
      check(
        calls(run.killall).slice(hupsBefore).join() === "-HUP mDNSResponder",
        "mDNSResponder was not told to reload",
      );
      await tunPortsFree();
    } finally {
      await harness?.stop({ keepFolders: true });
      run.close();
    }
  },
};
