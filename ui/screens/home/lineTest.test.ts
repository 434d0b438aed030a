import type { LineTestResult } from "../../core/latency";
import { runLineTest, type LineTestRun } from "./lineTest";

function run(results: (LineTestResult | Error)[], overrides: Partial<LineTestRun> = {}) {
  const sleeps: number[] = [];
  let calls = 0;
  const base: LineTestRun = {
    attempt: () => {
      const next = results[calls];
      calls += 1;
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next ?? "error");
    },
    sleep: (ms) => {
      sleeps.push(ms);
      return Promise.resolve();
    },
    isCurrent: () => true,
    isEstablished: () => true,
  };
  return { promise: runLineTest({ ...base, ...overrides }), sleeps, calls: () => calls };
}

describe("the selected line's test", () => {
  it.each<[string, (LineTestResult | Error)[], string, number, number[]]>([
    ["a first success", [120], "available", 1, []],
    [
      "a success at the third try",
      ["timeout", new Error("Clash API 不可用"), 87],
      "available",
      3,
      [600, 600],
    ],
    ["three misses", ["timeout", "error", "unavailable"], "uncertain", 3, [600, 600]],
    ["three failures", [new Error("a"), new Error("b"), new Error("c")], "uncertain", 3, [600, 600]],
  ])("%s", async (_case, results, outcome, attempts, sleeps) => {
    const r = run(results);
    expect(await r.promise).toBe(outcome);
    expect(r.calls()).toBe(attempts);
    expect(r.sleeps).toEqual(sleeps);
  });

  it("ends silently when a newer test takes over between attempts", async () => {
    let current = true;
    const r = run(["timeout", 50], {
      sleep: () => {
        current = false;
        return Promise.resolve();
      },
      isCurrent: () => current,
    });
    expect(await r.promise).toBe("superseded");
    expect(r.calls()).toBe(1);
  });

  it("ends as disconnected when the connection is lost between attempts", async () => {
    let established = true;
    const r = run(["error", 50], {
      sleep: () => {
        established = false;
        return Promise.resolve();
      },
      isEstablished: () => established,
    });
    expect(await r.promise).toBe("disconnected");
    expect(r.calls()).toBe(1);
  });
});
