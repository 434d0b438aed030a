// The simulated week's world. A private bus with fake logind and NetworkManager
// (build/fake-system-services); two uplinks, veth pairs from the trial's own
// network namespace to an "internet" namespace of its own, where the line
// servers and the web server the lines lead to live (tests/reliability/farSide.ts);
// the fake account service on loopback; and the real host harness with the
// substitute engine, hearing the private bus as its system bus, on a movable
// clock, with the desktop proxy in a gsettings key file of the world's own.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { overrideBuildSettings } from "../../ui/account/buildSettings";
import { setEndpointSettingsStore } from "../../ui/account/endpointPersistence";
import { refreshApiEndpoints, resetApiEndpoints } from "../../ui/account/endpoints";
import { setAccountLogSink } from "../../ui/account/log";
import { setHostTransport } from "../../ui/host/bridge";
import { fixtureLines } from "../support/connectionRig";
import { Harness, buildDir, repoRoot } from "../support/harness";
import { MemorySettings } from "../support/memorySettings";
import { waitUntil } from "./trial";

/** Where the lines' servers answer, behind either uplink. */
export const FAR_ADDRESS = "10.77.1.1";
const MIRROR_ADDRESS = "127.0.6.2";
const UPLINKS = {
  a: { near: "up-a", far: "up-a-far", nearIp: "10.77.10.2", farIp: "10.77.10.1" },
  b: { near: "up-b", far: "up-b-far", nearIp: "10.77.20.2", farIp: "10.77.20.1" },
} as const;
export type Uplink = keyof typeof UPLINKS;

/** The lines of a program's output, waited for one at a time. */
class Lines {
  private readonly seen: string[] = [];
  private ended = false;
  constructor(child: ChildProcess) {
    createInterface({ input: child.stdout! }).on("line", (line) => this.seen.push(line));
    child.on("exit", () => (this.ended = true));
  }
  /** Takes the next line that matches, within ms. */
  async take(what: string, match: (line: string) => boolean, ms = 10_000): Promise<string> {
    return (await waitUntil(
      what,
      () => {
        const at = this.seen.findIndex(match);
        if (at >= 0) return this.seen.splice(0, at + 1).at(-1)!;
        if (this.ended) throw new Error(`the program ended before ${what}`);
        return null;
      },
      ms,
      10,
    )) as string;
  }
}

/** dbus-daemon on a socket of the world's own, and fake logind and NetworkManager on it. */
export class FakeSystemBus {
  private constructor(
    readonly address: string,
    private readonly daemon: ChildProcess,
    private readonly services: ChildProcess,
    private readonly lines: Lines,
  ) {}

  static async start(dir: string): Promise<FakeSystemBus> {
    const address = `unix:path=${path.join(dir, "system-bus")}`;
    const daemon = spawn(
      "dbus-daemon",
      ["--session", "--nofork", "--nopidfile", "--print-address=1", `--address=${address}`],
      { stdio: ["ignore", "pipe", "ignore"] },
    );
    daemon.on("error", () => undefined);
    await new Lines(daemon).take("the private bus (dbus-daemon, package dbus-daemon)", (l) => l !== "");
    const services = spawn(path.join(buildDir, "fake-system-services"), [address], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    const lines = new Lines(services);
    await lines.take("fake logind and NetworkManager (build/fake-system-services)", (l) => l === "ready");
    return new FakeSystemBus(address, daemon, services, lines);
  }

  /** Sends a command ("sleep", "wake", "network STATE PATH") and waits until its signals left. */
  async send(command: string): Promise<void> {
    this.services.stdin!.write(`${command}\n`);
    const answer = await this.lines.take(
      `the fake's answer to ${command}`,
      (l) => l === "ok" || l.startsWith("error"),
    );
    if (answer !== "ok") throw new Error(`fake-system-services: ${answer}`);
  }

  /** Waits until a host read NetworkManager's state: its subscriptions are in place. */
  async heardBy(): Promise<void> {
    await this.lines.take("the host to read NetworkManager's state", (l) => l === "asked");
  }

  close(): void {
    this.services.kill("SIGKILL");
    this.daemon.kill("SIGKILL");
  }
}

/** The trial's "internet": a network namespace of its own, reached through two uplinks. */
export class Uplinks {
  private readonly holder: ChildProcess;
  current: Uplink = "a";

  private constructor() {
    this.holder = spawn("unshare", ["--net", "sleep", "infinity"], { stdio: "ignore" });
  }

  static async start(): Promise<Uplinks> {
    const u = new Uplinks();
    const ns = () => {
      try {
        return execFileSync("readlink", [`/proc/${u.holder.pid}/ns/net`], { encoding: "utf8" }).trim();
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
    u.far(`ip link set lo up && ip addr add ${FAR_ADDRESS}/32 dev lo`);
    for (const link of Object.values(UPLINKS)) {
      execFileSync("ip", [
        "link",
        "add",
        link.near,
        "type",
        "veth",
        "peer",
        "name",
        link.far,
        "netns",
        String(u.holder.pid),
      ]);
      execFileSync("ip", ["addr", "add", `${link.nearIp}/24`, "dev", link.near]);
      execFileSync("ip", ["link", "set", link.near, "up"]);
      u.far(`ip addr add ${link.farIp}/24 dev ${link.far} && ip link set ${link.far} up`);
    }
    execFileSync("ip", [
      "route",
      "replace",
      `${FAR_ADDRESS}/32`,
      "via",
      UPLINKS.a.farIp,
      "dev",
      UPLINKS.a.near,
    ]);
    return u;
  }

  /** The namespace's network, for programs started in it. */
  get netns(): string {
    return `/proc/${this.holder.pid}/ns/net`;
  }

  private far(command: string): void {
    execFileSync("nsenter", [`--net=${this.netns}`, "sh", "-c", command]);
  }

  /** The old uplink goes down (its connections with it) and the other carries the route. */
  switchTo(next: Uplink): void {
    const before = UPLINKS[this.current];
    const after = UPLINKS[next];
    execFileSync("ip", ["link", "set", after.near, "up"]);
    execFileSync("ip", ["route", "replace", `${FAR_ADDRESS}/32`, "via", after.farIp, "dev", after.near]);
    if (next !== this.current) execFileSync("ip", ["link", "set", before.near, "down"]);
    this.current = next;
  }

  /** Bytes sent so far through an uplink (from the trial's side). */
  sentThrough(which: Uplink): number {
    const out = execFileSync("ip", ["-j", "-s", "link", "show", "dev", UPLINKS[which].near], {
      encoding: "utf8",
    });
    const [link] = JSON.parse(out) as { stats64?: { tx?: { bytes?: number } } }[];
    return link?.stats64?.tx?.bytes ?? 0;
  }

  close(): void {
    for (const link of Object.values(UPLINKS)) {
      try {
        execFileSync("ip", ["link", "del", link.near], { stdio: "ignore" });
      } catch {
        // gone with the namespace
      }
    }
    this.holder.kill("SIGKILL");
  }
}

export interface WeekWorld {
  dir: string;
  bus: FakeSystemBus;
  uplinks: Uplinks;
  service: FakeService;
  /** The web server the lines lead to (in the far namespace). */
  targetPort: number;
  token: string;
  /** The desktop settings' key-file folder ($XDG_CONFIG_HOME of the host and of "another program"). */
  configHome: string;
  close(): Promise<void>;
}

export async function startWeekWorld(): Promise<WeekWorld> {
  const dir = mkdtempSync(path.join(tmpdir(), "orvyn-week-"));
  const configHome = path.join(dir, "config");
  const bus = await FakeSystemBus.start(dir);
  const uplinks = await Uplinks.start();
  const far = spawn(
    "nsenter",
    [
      `--net=${uplinks.netns}`,
      path.join(repoRoot, "node_modules", ".bin", "tsx"),
      path.join(repoRoot, "tests", "reliability", "farSide.ts"),
      FAR_ADDRESS,
      ...fixtureLines.slice(0, 3).map((l) => l.password),
    ],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const ready = JSON.parse(
    await new Lines(far).take("the line servers behind the uplinks", (l) => l.startsWith("{"), 30_000),
  ) as { lines: number[]; target: number };
  const service = await startFakeService({
    addresses: [MIRROR_ADDRESS],
    lineServers: ready.lines.map((port) => ({ host: FAR_ADDRESS, port })),
  });
  setAccountLogSink(() => undefined);
  setEndpointSettingsStore(new MemorySettings({}));
  overrideBuildSettings({
    apiBaseUrl: `http://api.orvyn.test:${service.port}`,
    endpointMirrorUrls: `${service.url(MIRROR_ADDRESS)}/oss-a/config.json`,
  });
  return {
    dir,
    bus,
    uplinks,
    service,
    targetPort: ready.target,
    token: service.state.accounts[0]!.token,
    configHome,
    async close() {
      overrideBuildSettings(null);
      setEndpointSettingsStore(null);
      setAccountLogSink(null);
      await service.close();
      far.stdin.end();
      far.kill("SIGKILL");
      uplinks.close();
      bus.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * The host on the world: the real harness hearing the world's bus, on a movable clock, with the
 * real gsettings on the world's key file; `root` is an earlier host's folder (its next start).
 * Resolves once it listens to the bus and its account calls are pinned to the service.
 */
export async function startWeekHost(world: WeekWorld, root?: string): Promise<Harness> {
  const harness = Harness.start({
    root,
    tools: { gsettings: "/usr/bin/gsettings" },
    extraArgs: ["--system-bus", world.bus.address, "--clock", "movable", "--setup-hook", "yes"],
    env: {
      GSETTINGS_BACKEND: "keyfile",
      XDG_CONFIG_HOME: world.configHome,
      SBSUB_DELAY_TEST_URL: `http://check.orvyn.test:${world.targetPort}/generate_204`,
    },
  });
  if (root === undefined) {
    cpSync(path.join(buildDir, "resources", "rules"), path.join(harness.resourceDir, "rules"), {
      recursive: true,
    });
  }
  await world.bus.heardBy();
  setHostTransport(harness.transport);
  resetApiEndpoints();
  if (!(await refreshApiEndpoints())) throw new Error("the endpoint mirror did not answer");
  return harness;
}
