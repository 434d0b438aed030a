// The page's side of the host's events: what an answer holds, and the watch that keeps asking.
import { describe, expect, it } from "vitest";
import { decodeHostEvents, HOST_EVENTS_RETRY_MS, watchHostEvents, type HostEvent } from "./hostEvents";

describe("an answer of wait_host_events", () => {
  it("keeps the events this page knows, in order", () => {
    expect(
      decodeHostEvents([
        { kind: "sleep" },
        { kind: "network", online: false },
        { kind: "network" },
        { kind: "later-event" },
        "wake",
        null,
        { kind: "wake" },
        { kind: "engineStopped" },
        { kind: "proxyGuardStopped" },
      ]),
    ).toEqual([
      { kind: "sleep" },
      { kind: "network", online: false },
      { kind: "network", online: null },
      { kind: "wake" },
      { kind: "engineStopped" },
      { kind: "proxyGuardStopped" },
    ]);
    expect(decodeHostEvents({ kind: "wake" })).toEqual([]);
  });
});

describe("the watch", () => {
  it("asks again after each answer and after a failure, waiting before the next call", async () => {
    const answers: (unknown[] | Error | null)[] = [
      [{ kind: "sleep" }],
      new Error("command wait_host_events not found"),
      null, // not an answer of this command
      [{ kind: "wake" }, { kind: "network", online: true }],
    ];
    const seen: HostEvent[] = [];
    const waits: number[] = [];
    let stop = () => undefined as void;
    const done = new Promise<void>((resolve) => {
      const watch = watchHostEvents(
        () => {
          const next = answers.shift();
          if (next === undefined) {
            stop();
            resolve();
            return new Promise(() => undefined); // the last call stays open
          }
          return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
        },
        (e) => void seen.push(e),
        (ms) => {
          waits.push(ms);
          return Promise.resolve();
        },
      );
      stop = () => watch.stop();
    });
    await done;
    await Promise.resolve();
    expect(seen).toEqual([{ kind: "sleep" }, { kind: "wake" }, { kind: "network", online: true }]);
    expect(waits).toEqual([HOST_EVENTS_RETRY_MS, HOST_EVENTS_RETRY_MS]);
  });

  it("drops an answer that comes after it was stopped, and a handler's failure stops nothing", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const seen: string[] = [];
    let calls = 0;
    const watch = watchHostEvents(
      () => {
        calls += 1;
        return calls === 1
          ? Promise.resolve([{ kind: "wake" }, { kind: "sleep" }])
          : new Promise((resolve) => (answer = resolve));
      },
      (e) => {
        seen.push(e.kind);
        if (e.kind === "wake") throw new Error("handler failed");
      },
    );
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(seen).toEqual(["wake", "sleep"]);
    watch.stop();
    answer([{ kind: "engineStopped" }]);
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(seen).toEqual(["wake", "sleep"]);
  });
});
