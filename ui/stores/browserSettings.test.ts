// @vitest-environment jsdom
import { createBrowserSettingsStore } from "./browserSettings";

describe("browser settings store", () => {
  beforeEach(() => localStorage.clear());

  it("keeps each key as JSON text under the prefix", async () => {
    const store = createBrowserSettingsStore(localStorage);
    await store.set("boardTunMode", true);
    await store.set("boardSelectedUserServerJson", '{"id":1}');
    await store.set("appLastInstallId", undefined);
    await store.save();
    expect(localStorage.getItem("veyra:settings:boardTunMode")).toBe("true");
    expect(localStorage.getItem("veyra:settings:boardSelectedUserServerJson")).toBe('"{\\"id\\":1}"');
    expect(await store.get("boardTunMode")).toBe(true);
    expect(await store.get("boardSelectedUserServerJson")).toBe('{"id":1}');
    expect(await store.get("appLastInstallId")).toBeNull();
    expect(await store.get("missing")).toBeUndefined();
  });

  it("reads a value that is not valid JSON as absent", async () => {
    localStorage.setItem("veyra:settings:accountLoggedIn", "{not json");
    expect(await createBrowserSettingsStore(localStorage).get("accountLoggedIn")).toBeUndefined();
  });

  it("clears its own keys and leaves every other key alone", async () => {
    localStorage.setItem("apiEndpointIps", "1.2.3.4");
    localStorage.setItem("veyra:settingsX", "near miss");
    localStorage.setItem("other:veyra:settings:a", "1");
    const store = createBrowserSettingsStore(localStorage);
    for (const key of ["a", "b", "c", "d"]) await store.set(key, key);
    await store.clear();
    expect(Object.keys(localStorage).sort()).toEqual([
      "apiEndpointIps",
      "other:veyra:settings:a",
      "veyra:settingsX",
    ]);
    expect(await store.get("a")).toBeUndefined();
  });
});
