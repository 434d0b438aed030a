import { createShellSettingsStore } from "./shellSettings";

function recordingHost(answers: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const call = (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    const answer = answers[command];
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer ?? null);
  };
  return { calls, call };
}

describe("shell settings store", () => {
  it("opens settings.json once and then reaches the host's store facility", async () => {
    const host = recordingHost({ "plugin:store|get": [true, false] });
    const store = createShellSettingsStore(host.call);
    expect(await store.get("boardTunMode")).toBe(false);
    await store.set("boardTunMode", true);
    await store.save();
    await store.clear();
    expect(host.calls).toEqual([
      ["plugin:store|load", { path: "settings.json", autoSave: true, defaults: {} }],
      ["plugin:store|get", { path: "settings.json", key: "boardTunMode" }],
      ["plugin:store|set", { path: "settings.json", key: "boardTunMode", value: true }],
      ["plugin:store|save", { path: "settings.json" }],
      ["plugin:store|clear", { path: "settings.json" }],
    ]);
  });

  it.each([
    [[false, null], undefined],
    [[true, null], null],
    [[true, "text"], "text"],
    [null, undefined],
    ["unexpected", undefined],
  ])("reads the answer %j as %j", async (answer, value) => {
    const store = createShellSettingsStore(recordingHost({ "plugin:store|get": answer }).call);
    expect(await store.get("k")).toBe(value);
  });

  it("passes a failing call on and tries to open again next time", async () => {
    const host = recordingHost({ "plugin:store|load": new Error("invalid store path") });
    const store = createShellSettingsStore(host.call);
    await expect(store.get("k")).rejects.toThrow("invalid store path");
    await expect(store.set("k", 1)).rejects.toThrow("invalid store path");
    expect(host.calls.map((c) => c[0])).toEqual(["plugin:store|load", "plugin:store|load"]);
  });
});
