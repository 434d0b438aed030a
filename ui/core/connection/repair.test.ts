// The decisions of the connection's repair after the machine moved, as tables.
import { describe, expect, it } from "vitest";
import { FakeWorld, LINE_HK1 } from "../testdata/connectionWorld";
import {
  actionFor,
  CHECK_ATTEMPTS,
  CHECK_RETRY_MS,
  decideRepair,
  establishedForCheck,
  initialMachineCondition,
  lineCarriesTraffic,
  nextMachineCondition,
  type CheckFindings,
  type MachineEvent,
  type RepairOutcome,
} from "./repair";
import { initialConnectionState } from "./types";

describe("what a check's findings ask for", () => {
  const cases: [Partial<CheckFindings>, RepairOutcome][] = [
    [{ engineRunning: true, lineCarriesTraffic: true }, "keep"],
    [{ engineRunning: true, lineCarriesTraffic: true, tunMode: true }, "keep"],
    [{ engineRunning: true, lineCarriesTraffic: true, online: false }, "keep"],
    [{ engineRunning: false }, "reconnect"],
    [{ engineRunning: false, online: false }, "reconnect"], // the engine runs without a network
    [{ engineRunning: true, lineCarriesTraffic: false }, "reconnect"],
    [{ engineRunning: true, lineCarriesTraffic: false, online: true }, "reconnect"],
    [{ engineRunning: true, lineCarriesTraffic: false, online: false }, "wait"],
    [{ tunMode: true, engineRunning: false }, "end"],
    [{ tunMode: true, engineRunning: false, online: false }, "end"],
    [{ tunMode: true, engineRunning: true, lineCarriesTraffic: false }, "end"],
    [{ tunMode: true, engineRunning: true, lineCarriesTraffic: false, online: false }, "wait"],
  ];
  it.each(cases)("%j → %s", (findings, outcome) => {
    expect(
      decideRepair({
        tunMode: false,
        engineRunning: true,
        lineCarriesTraffic: false,
        online: null,
        ...findings,
      }),
    ).toBe(outcome);
  });
});

describe("what an event asks of the connection", () => {
  const awake = initialMachineCondition;
  const asleep = { ...awake, asleep: true };
  const cases: [MachineEvent, typeof awake, boolean, string][] = [
    [{ kind: "wake" }, asleep, false, "check"],
    [{ kind: "network", online: true }, awake, false, "check"],
    [{ kind: "network", online: false }, awake, true, "check"],
    [{ kind: "sleep" }, awake, false, "none"],
    [{ kind: "engineStopped" }, awake, false, "refresh"],
    [{ kind: "engineStopped" }, asleep, false, "none"], // the check after the wake sees it
    [{ kind: "engineStopped" }, awake, true, "check"], // the running check looks once more
    [{ kind: "proxyGuardStopped" }, awake, false, "notice"],
  ];
  it.each(cases)("%j (asleep %j, check running %j) → %s", (event, before, running, action) => {
    expect(actionFor(event, before, running)).toBe(action);
  });

  it("the machine's condition follows its events", () => {
    const events: MachineEvent[] = [
      { kind: "sleep" },
      { kind: "network", online: false },
      { kind: "wake" },
      { kind: "network", online: null },
      { kind: "engineStopped" },
    ];
    const seen = [];
    let condition = initialMachineCondition;
    for (const e of events) seen.push((condition = nextMachineCondition(condition, e)));
    expect(seen).toEqual([
      { asleep: true, online: null },
      { asleep: true, online: false },
      { asleep: false, online: false },
      { asleep: false, online: false }, // "unknown" keeps what was known
      { asleep: false, online: false },
    ]);
  });

  it("only an established connection is checked", () => {
    expect(establishedForCheck(initialConnectionState)).toBe(false);
    expect(establishedForCheck({ ...initialConnectionState, running: true })).toBe(true);
    expect(establishedForCheck({ ...initialConnectionState, running: true, connecting: true })).toBe(false);
  });
});

describe("whether the selected line carries traffic", () => {
  async function world(configure: (w: FakeWorld) => void) {
    const w = new FakeWorld();
    configure(w);
    const deps = w.deps();
    w.engine.running = true;
    w.engine.secret = "s";
    let sleeps = 0;
    const carries = await lineCarriesTraffic({
      selectedLineJson: LINE_HK1,
      clientToken: "tok",
      subscribeBody: w.subscription,
      fetchSubscribe: (token) => deps.fetchSubscribe(token),
      rest: deps.rest({ port: 9090, secret: "s" }),
      sleep: (ms) => {
        sleeps += ms;
        return w.clock.sleep(ms);
      },
      stillWanted: () => true,
    });
    const delays = w.rest.filter((r) => r.includes("/delay?"));
    return { carries, delays, sleeps, fetches: w.fetches };
  }

  it("one URL test through the selected line, with the body the engine runs", async () => {
    const r = await world(() => undefined);
    expect(r.carries).toBe(true);
    expect(r.delays).toHaveLength(1);
    expect(r.delays[0]).toMatch(/^GET \/proxies\/HK-1\/delay\?timeout=5000&url=/);
    expect(r.fetches).toBe(0);
  });

  it("three attempts 600 ms apart before it counts as carrying nothing", async () => {
    const r = await world((w) => (w.behaviour.lineDown = true));
    expect(r.carries).toBe(false);
    expect(r.delays).toHaveLength(CHECK_ATTEMPTS);
    expect(r.sleeps).toBe((CHECK_ATTEMPTS - 1) * CHECK_RETRY_MS);
  });

  it("an engine whose interface does not answer carries nothing", async () => {
    const r = await world((w) => (w.behaviour.restDown = true));
    expect(r.carries).toBe(false);
  });
});
