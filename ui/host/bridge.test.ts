import { afterEach, describe, expect, it, vi } from "vitest";
import { NotInsideHostError, invoke, isInsideHost, setHostTransport } from "./bridge";

describe("host bridge", () => {
  afterEach(() => {
    setHostTransport(null);
    vi.unstubAllGlobals();
  });

  it("reports that it is not inside the host and rejects calls there", async () => {
    expect(isInsideHost()).toBe(false);
    await expect(invoke("is_elevated")).rejects.toBeInstanceOf(NotInsideHostError);
  });

  it("sends arguments as JSON to the injected bridge and parses the JSON answer", async () => {
    const calls: [string, string][] = [];
    vi.stubGlobal("window", {
      __ORVYN_HOST__: {
        invoke: (command: string, args: string) => {
          calls.push([command, args]);
          return Promise.resolve('{"running":true,"pid":42,"lastError":null}');
        },
      },
    });
    expect(isInsideHost()).toBe(true);
    const status = await invoke("singbox_status");
    expect(status).toEqual({ running: true, pid: 42, lastError: null });
    await invoke("start_singbox", { tunMode: false });
    expect(calls).toEqual([
      ["singbox_status", "{}"],
      ["start_singbox", '{"tunMode":false}'],
    ]);
  });

  it("passes the host's error text through unchanged", async () => {
    vi.stubGlobal("window", {
      __ORVYN_HOST__: { invoke: () => Promise.reject(new Error("relaunch_as_admin 仅 Windows 可用")) },
    });
    await expect(invoke("relaunch_as_admin")).rejects.toThrow("relaunch_as_admin 仅 Windows 可用");
  });
});
