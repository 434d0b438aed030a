// @vitest-environment jsdom
import { setHostTransport } from "./bridge";
import { hostLog } from "./log";

describe("hostLog", () => {
  afterEach(() => {
    setHostTransport(null);
    vi.restoreAllMocks();
  });

  it("writes through the host's logging facility inside the host, and drops a failed write", async () => {
    const calls: unknown[] = [];
    setHostTransport((command, args) => {
      calls.push([command, args]);
      return Promise.reject(new Error("log facility gone"));
    });
    hostLog("warn", "engine stop after a start timeout failed: kill failed");
    await Promise.resolve();
    expect(calls).toEqual([
      ["plugin:log|log", { level: "warn", message: "engine stop after a start timeout failed: kill failed" }],
    ]);
  });

  it("writes to the console in a plain browser", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    hostLog("warn", "something");
    expect(warn).toHaveBeenCalledWith("something");
  });
});
