import { describe, expect, it } from "vitest";
import { PassportApiError } from "../account";
import { signOutIfSessionLost } from "./lostSession";

function world(running: boolean, disconnectFails = false) {
  const calls: string[] = [];
  return {
    calls,
    deps: {
      running: () => running,
      disconnect: () => {
        calls.push("disconnect");
        return disconnectFails ? Promise.reject(new Error("stop failed")) : Promise.resolve();
      },
      logout: () => {
        calls.push("logout");
        return Promise.resolve();
      },
    },
  };
}

describe("a lost session", () => {
  it.each([
    ["401", new PassportApiError("未登录", 401), true],
    ["403", new PassportApiError("HTTP 403", 403), true],
    ["500", new PassportApiError("HTTP 500", 500), false],
    ["an envelope failure", new PassportApiError("error"), false],
    ["a network failure", new Error("connect_failed: Connection reset by peer"), false],
    ["an unreadable answer", new SyntaxError("Unexpected end of JSON input"), false],
  ])("%s signs out: %s", async (_what, error, signsOut) => {
    const w = world(false);
    expect(await signOutIfSessionLost(error, w.deps)).toBe(signsOut);
    expect(w.calls).toEqual(signsOut ? ["logout"] : []);
  });

  it("ends a running connection first, and signs out even when that fails", async () => {
    const w = world(true, true);
    expect(await signOutIfSessionLost(new PassportApiError("forbidden", 403), w.deps)).toBe(true);
    expect(w.calls).toEqual(["disconnect", "logout"]);
  });
});
