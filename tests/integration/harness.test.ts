// The host test harness itself: the real dispatcher and facilities answer Node.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { invoke, invokeRaw, setHostTransport } from "../../ui/host/bridge";
import { Harness } from "../support/harness";

describe("host test harness", () => {
  let h: Harness | undefined;
  afterEach(async () => {
    setHostTransport(null);
    await h?.stop();
    h = undefined;
  });

  it("answers commands through the page's bridge module", async () => {
    h = Harness.start();
    setHostTransport(h.transport);
    expect(await invoke("is_elevated")).toBe(true);
    await expect(invoke("relaunch_as_admin")).rejects.toThrow("relaunch_as_admin 仅 Windows 可用");
    await expect(invokeRaw("IS_ELEVATED")).rejects.toThrow("command IS_ELEVATED not found");
    const id = await invoke("read_install_id");
    expect(id).toMatch(/^macos-\d+$/);
    expect(readFileSync(path.join(h.dataDir, "install_id"), "utf8")).toBe(id);
    expect(await invoke("read_install_id")).toBe(id);
  });

  it("keeps the settings store in the data folder", async () => {
    h = Harness.start();
    await h.invoke("plugin:store|set", { path: "settings.json", key: "boardTunMode", value: false });
    expect(await h.invoke("plugin:store|entries", { path: "settings.json" })).toEqual([
      ["boardTunMode", false],
    ]);
    expect(JSON.parse(readFileSync(path.join(h.dataDir, "settings.json"), "utf8"))).toEqual({
      boardTunMode: false,
    });
    await expect(h.invoke("plugin:store|get", { path: "settings.json" })).rejects.toThrow(
      "command plugin:store|get missing required key key",
    );
  });

  it("cancels an exit request without a code and ends on one with a code", async () => {
    h = Harness.start();
    await h.requestExit(null);
    expect(await h.invoke("is_elevated")).toBe(true); // still running
    await h.requestExit(0);
    expect(await h.exited).toBe(0);
    expect(existsSync(h.root)).toBe(true);
  });
});
