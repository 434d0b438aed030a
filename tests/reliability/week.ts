// A week of a laptop's life, compressed: sleeps and wakes (some with the engine lost while
// asleep), changes between two uplinks, the engine crashing, account-service outages (a wake
// during one), another program rewriting the desktop proxy, and the host killed. Everything runs
// for real: the host harness hearing fake logind and NetworkManager on a private bus, the
// substitute engine, the fake account service, the line servers behind the uplinks in a network
// namespace of the trial's own, and the page's connection logic with its watch of the host's
// events. Events follow each other as fast as each repair allows; the host's clock is moved on by
// each event's share of the week, so what the host limits over time (the proxy guard's 3 in 10
// minutes) sees a week go by, not a few minutes.
//
// After each event the trial waits until the client is either connected with traffic flowing
// through the selected line and the desktop proxy at the engine, or cleanly disconnected with a
// readable text, the proxy off and no engine left. An event that needs a manual repair (not
// repaired within 60 s, or disconnected where the client should have mended it) fails its run.
// Repair times are recorded, not asserted: the trial prints "N of N events repaired", the median
// and the slowest, and bench/run reports them.
import { performance } from "node:perf_hooks";
import { spawnSync } from "node:child_process";
import { setHostTransport } from "../../ui/host/bridge";
import { resetApiEndpoints } from "../../ui/account/endpoints";
import { watchHostEvents, type HostEvent, type HostEventWatch } from "../../ui/host/hostEvents";
import { desktopProxy, fetchThroughEngine, lineJson } from "../support/connectionRig";
import type { Harness } from "../support/harness";
import { connectionOn, enginesIn } from "./support";
import { check, waitUntil, type RunContext, type Trial } from "./trial";
import { startWeekHost, startWeekWorld, type Uplink, type WeekWorld } from "./weekWorld";

/** A repair not finished within this is a failure (a manual repair). */
const REPAIR_BOUND_MS = 60_000;
const WEEK_MS = 7 * 24 * 3600 * 1000;

export const EVENT_KINDS = [
  "sleep and wake",
  "engine lost while asleep",
  "network change",
  "proxy rewritten",
  "engine crash",
  "service outage",
  "host killed",
] as const;
export type EventKind = (typeof EVENT_KINDS)[number];

/** How often each kind comes, after the first run of each. */
const WEIGHTS: [EventKind, number][] = [
  ["sleep and wake", 45],
  ["engine lost while asleep", 8],
  ["network change", 20],
  ["proxy rewritten", 10],
  ["engine crash", 6],
  ["service outage", 7],
  ["host killed", 4],
];

export interface Repair {
  kind: EventKind;
  ms: number;
  /** How the client ended: connected, or cleanly disconnected with a text. */
  end: "connected" | "disconnected";
}

/** Every repair of the trial's last run, in order (bench/repair.bench.ts reads them). */
export const weekRepairs: Repair[] = [];

class Page {
  readonly received: HostEvent[] = [];
  readonly notices: string[] = [];
  busy = 0;
  readonly handle;
  private readonly watch: HostEventWatch;

  constructor(
    readonly harness: Harness,
    world: WeekWorld,
    line: number,
  ) {
    this.handle = connectionOn(
      harness,
      { clientToken: world.token, selectedLineJson: lineJson(line), clashGlobal: false, tunMode: false },
      undefined,
      undefined,
      (message) => this.notices.push(message),
    );
    this.watch = watchHostEvents(
      () => harness.invoke("wait_host_events"),
      async (event) => {
        this.received.push(event);
        this.busy += 1;
        try {
          await this.handle.orchestrator.handleMachineEvent(event);
        } finally {
          this.busy -= 1;
        }
      },
    );
  }

  get state() {
    return this.handle.useStore.getState();
  }

  close(): void {
    this.watch.stop();
  }
}

interface Shared {
  world: WeekWorld;
  harness: Harness;
  page: Page;
  line: number;
  uplinks: number;
  repaired: number;
  attempted: number;
}

const readable = (text: string | null) => text !== null && /[\u4e00-\u9fff]/.test(text);

/** How the client stands now, or null while it is still on its way. */
async function standing(s: Shared): Promise<Repair["end"] | null> {
  const { page, world } = s;
  const state = page.state;
  if (page.busy > 0 || state.connecting) return null;
  const mode = desktopProxy(world, "mode");
  if (state.running) {
    const host = desktopProxy(world, "host", "org.gnome.system.proxy.http");
    const port = desktopProxy(world, "port", "org.gnome.system.proxy.http");
    if (mode !== "'manual'" || host !== "'127.0.0.1'" || port !== "15490") return null;
    const answer = await fetchThroughEngine(world, "site.orvyn.test").catch(() => "");
    return answer === "hello through the line" ? "connected" : null;
  }
  if (readable(state.errorMessage) && mode === "'none'" && enginesIn(page.harness.dataDir).length === 0) {
    return "disconnected";
  }
  return null;
}

/** Waits (from `since`, when the event was caused) for the page to hear `heard`, then to stand. */
async function settled(
  s: Shared,
  since: number,
  heardFrom: number,
  heard?: (e: HostEvent) => boolean,
): Promise<{ end: Repair["end"]; ms: number }> {
  const left = () => Math.max(1, REPAIR_BOUND_MS - (performance.now() - since));
  if (heard) {
    await waitUntil(
      "the page to hear the host's event",
      () => s.page.received.slice(heardFrom).some(heard),
      left(),
      10,
    );
  }
  const end = (await waitUntil(
    "the client to be connected with traffic or cleanly disconnected",
    () => standing(s),
    left(),
    50,
  )) as Repair["end"];
  return { end, ms: performance.now() - since };
}

async function enginePid(h: Harness): Promise<number> {
  const status = (await h.invoke("singbox_status")) as { running: boolean; pid: number | null };
  check(status.running && status.pid !== null, "no engine runs before the event");
  return status.pid;
}

/** The user connects (after a clean disconnect, and at the start): not a repair. */
async function connectAsUser(s: Shared): Promise<void> {
  await s.page.handle.useStore.getState().connect();
  check(
    (await standing(s)) === "connected" || (await settled(s, performance.now(), 0)).end === "connected",
    "connecting failed",
  );
}

function otherProgramSets(world: WeekWorld, schema: string, key: string, value: string): void {
  const r = spawnSync("gsettings", ["set", schema, key, value], {
    env: {
      ...process.env,
      GSETTINGS_BACKEND: "keyfile",
      XDG_CONFIG_HOME: world.configHome,
      DBUS_SESSION_BUS_ADDRESS: "",
    },
    encoding: "utf8",
  });
  check(r.status === 0, `gsettings set failed: ${r.stderr}`);
}

function chooseKind(ctx: RunContext): EventKind {
  if (ctx.index < EVENT_KINDS.length) return EVENT_KINDS[ctx.index]!;
  let pick = ctx.random() * WEIGHTS.reduce((sum, [, w]) => sum + w, 0);
  for (const [kind, w] of WEIGHTS) {
    pick -= w;
    if (pick < 0) return kind;
  }
  return "sleep and wake";
}

async function sleepWake(s: Shared, loseEngine: boolean): Promise<number> {
  const { world } = s;
  const from = s.page.received.length;
  await world.bus.send("sleep");
  await waitUntil(
    "the page to hear the sleep",
    () => s.page.received.slice(from).some((e) => e.kind === "sleep"),
    10_000,
    10,
  );
  if (loseEngine) {
    const pid = await enginePid(s.harness);
    process.kill(pid, "SIGKILL");
    // The host's own safety net: the proxy off at once, before any wake.
    await waitUntil(
      "the host to clear the proxy of the lost engine",
      () => desktopProxy(world, "mode") === "'none'",
      10_000,
    );
  }
  const since = performance.now();
  const heardFrom = s.page.received.length;
  await world.bus.send("wake");
  const { end, ms } = await settled(s, since, heardFrom, (e) => e.kind === "wake");
  check(end === "connected", "disconnected after a wake: the user would have to connect again");
  return ms;
}

async function runEvent(ctx: RunContext, s: Shared, kind: EventKind, gapMs: number): Promise<Repair> {
  const { world } = s;
  await s.harness.advanceClock(gapMs);
  switch (kind) {
    case "sleep and wake":
      return { kind, end: "connected", ms: await sleepWake(s, false) };
    case "engine lost while asleep":
      return { kind, end: "connected", ms: await sleepWake(s, true) };
    case "service outage": {
      world.service.faults.set("*", { reset: true });
      try {
        // A wake during the outage, with the engine lost half of the time: the reconnect must not
        // need the account service.
        return { kind, end: "connected", ms: await sleepWake(s, ctx.random() < 0.5) };
      } finally {
        world.service.faults.clear();
      }
    }
    case "network change": {
      const next: Uplink = world.uplinks.current === "a" ? "b" : "a";
      const since = performance.now();
      const heardFrom = s.page.received.length;
      s.uplinks += 1;
      await world.bus.send("network 20 /");
      world.uplinks.switchTo(next);
      await world.bus.send(`network 70 /org/freedesktop/NetworkManager/ActiveConnection/${s.uplinks}`);
      const sentBefore = world.uplinks.sentThrough(next);
      const { end, ms } = await settled(
        s,
        since,
        heardFrom,
        (e) => e.kind === "network" && e.online === true,
      );
      check(end === "connected", "disconnected after a network change");
      // The check's URL test and the traffic left through the new uplink.
      const sent = world.uplinks.sentThrough(next) - sentBefore;
      check(sent > 0, `no traffic went out through uplink ${next}`);
      ctx.note(`now on uplink ${next} (${sent} bytes out)`);
      return { kind, end, ms };
    }
    case "proxy rewritten": {
      const since = performance.now();
      if (ctx.random() < 0.5) otherProgramSets(world, "org.gnome.system.proxy", "mode", "'none'");
      else otherProgramSets(world, "org.gnome.system.proxy.http", "host", "'10.9.9.9'");
      const { end, ms } = await settled(s, since, 0).catch((error: unknown) => {
        // What the host made of it (its guard's lines), for the failure's report.
        const guard = s.harness
          .log()
          .split("\n")
          .filter((l) => l.includes("sysproxy"))
          .slice(-6);
        throw new Error(
          `${error instanceof Error ? error.message : String(error)}; host: ${guard.join(" | ")}`,
        );
      });
      check(end === "connected", "disconnected after another program rewrote the proxy");
      check(s.page.notices.length === 0, `the guard gave up: ${s.page.notices.join("; ")}`);
      return { kind, end, ms };
    }
    case "engine crash": {
      const pid = await enginePid(s.harness);
      const since = performance.now();
      const heardFrom = s.page.received.length;
      process.kill(pid, "SIGKILL");
      const { end, ms } = await settled(s, since, heardFrom, (e) => e.kind === "engineStopped");
      check(end === "disconnected", "a crashed engine was not reported");
      check(
        s.page.state.errorMessage === "sing-box 已停止运行，连接已断开",
        `the text shown is ${JSON.stringify(s.page.state.errorMessage)}`,
      );
      await connectAsUser(s); // the user reads the text and connects again: not a repair
      return { kind, end, ms };
    }
    case "host killed": {
      const since = performance.now();
      s.page.close();
      await s.harness.crash();
      setHostTransport(null);
      resetApiEndpoints();
      s.harness = await startWeekHost(world, s.harness.root);
      s.page = new Page(s.harness, world, s.line);
      // The program's start-up connection: signed in with a token and a line.
      await s.page.handle.useStore.getState().connect();
      const { end, ms } = await settled(s, since, 0);
      check(end === "connected", "the next start did not connect");
      return { kind, end, ms };
    }
  }
}

export const weekTrial: Trial = {
  name: "a week of sleeps, wakes, network changes and faults",
  runs: { quick: 28, long: 400 },
  budgetMs: { quick: 420_000, long: 7_200_000 },

  async setup(): Promise<Shared> {
    weekRepairs.length = 0;
    const world = await startWeekWorld();
    const harness = await startWeekHost(world);
    const line = 0;
    const s: Shared = {
      world,
      harness,
      page: new Page(harness, world, line),
      line,
      uplinks: 1,
      repaired: 0,
      attempted: 0,
    };
    await connectAsUser(s);
    return s;
  },

  async run(ctx, shared) {
    const s = shared as Shared;
    const kind = chooseKind(ctx);
    ctx.kind(kind);
    s.attempted += 1;
    if ((await standing(s)) !== "connected") await connectAsUser(s); // after an earlier failure
    const gapMs = (WEEK_MS / weekTrial.runs.long) * (0.5 + ctx.random());
    const repair = await runEvent(ctx, s, kind, gapMs);
    s.repaired += 1;
    weekRepairs.push(repair);
    ctx.note(`${repair.end} after ${repair.ms.toFixed(0)} ms`);
  },

  async teardown(shared) {
    const s = shared as Shared | undefined;
    if (s) {
      const sorted = [...weekRepairs].sort((a, b) => a.ms - b.ms);
      const slowest = sorted.at(-1);
      const median = sorted.length ? sorted[Math.floor(sorted.length / 2)]!.ms : 0;
      process.stdout.write(`${s.repaired} of ${s.attempted} events repaired\n`);
      if (slowest) {
        process.stdout.write(
          `   median repair ${median.toFixed(0)} ms; slowest repair ${slowest.ms.toFixed(0)} ms (${slowest.kind})\n`,
        );
      }
      s.page.close();
      setHostTransport(null);
      resetApiEndpoints();
      await s.harness.stop();
      await s.world.close();
    }
  },
};
