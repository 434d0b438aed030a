import type { Platform } from "../core/config/platform";
import type { AuthResult } from "../account";
import { createSessionStore, type SessionDeps } from "./sessionStore";
import type { SettingsStore } from "./settingsStore";

/** A settings store in memory that records writes and can be made to fail. */
class MemorySettings implements SettingsStore {
  readonly data = new Map<string, unknown>();
  readonly log: string[] = [];
  failing: "get" | "set" | "save" | "clear" | null = null;

  constructor(initial: Record<string, unknown> = {}) {
    for (const [k, v] of Object.entries(initial)) this.data.set(k, v);
  }
  private check(op: "get" | "set" | "save" | "clear"): Promise<void> {
    return this.failing === op ? Promise.reject(new Error(`${op} failed: 磁盘已满`)) : Promise.resolve();
  }
  async get(key: string) {
    await this.check("get");
    return this.data.get(key);
  }
  async set(key: string, value: unknown) {
    await this.check("set");
    this.log.push(`set ${key}=${JSON.stringify(value)}`);
    this.data.set(key, value);
  }
  async save() {
    await this.check("save");
    this.log.push("save");
  }
  async clear() {
    await this.check("clear");
    this.log.push("clear");
    this.data.clear();
  }
  snapshot() {
    return Object.fromEntries(this.data);
  }
}

interface Options {
  stored?: Record<string, unknown>;
  insideHost?: boolean;
  installId?: string | null | Error;
  platform?: Platform;
  elevated?: boolean;
  login?: AuthResult | Error;
}

function setup(options: Options = {}) {
  const settings = new MemorySettings(options.stored);
  const events: string[] = [];
  const deps: SessionDeps = {
    settings: () => settings,
    account: {
      login: vi.fn((email: string) => {
        events.push(`login ${email}`);
        const r = options.login ?? { token: "token-1", authData: "auth-1" };
        return r instanceof Error ? Promise.reject(r) : Promise.resolve(r);
      }),
      register: vi.fn(() => Promise.resolve({ token: "token-r", authData: "auth-r" })),
    },
    endpoints: {
      loadApiEndpoints: vi.fn(() => {
        events.push("loadApiEndpoints");
        return Promise.resolve();
      }),
      refreshApiEndpoints: vi.fn(async () => {
        await new Promise((r) => setTimeout(r, 5));
        events.push("refreshApiEndpoints done");
        return true;
      }),
    },
    connection: {
      stopEngineAndProxy: vi.fn(() => {
        events.push("stopEngineAndProxy");
        return Promise.resolve();
      }),
      resetConnectionState: vi.fn(() => events.push("resetConnectionState")),
    },
    removeSessionQueries: vi.fn(() => events.push("removeSessionQueries")),
    host: {
      insideHost: () => options.insideHost ?? true,
      readInstallId: () => {
        const id = options.installId === undefined ? "macos-1700000000000" : options.installId;
        return id instanceof Error ? Promise.reject(id) : Promise.resolve(id);
      },
      isElevated: () => Promise.resolve(options.elevated ?? true),
      platform: () => options.platform ?? "macos",
    },
    warn: (message) => events.push(`warn ${message}`),
  };
  const store = createSessionStore(deps);
  // Reads of the settings store, to tell when the session was read.
  const get = settings.get.bind(settings);
  settings.get = (key: string) => {
    events.push(`get ${key}`);
    return get(key);
  };
  return { store, settings, deps, events };
}

const sameInstall = { appLastInstallId: "macos-1700000000000" };
const session = {
  ...sameInstall,
  accountLoggedIn: true,
  accountAuthData: "auth-1",
  accountClientToken: "token-1",
  boardSelectedUserServerJson: '{"id":3,"name":"香港 01"}',
  boardClashGlobal: true,
};

describe("SessionStore bootstrap", () => {
  it("loads the stored session after the endpoint refresh has finished", async () => {
    const { store, events } = setup({ stored: session });
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({
      hydrated: true,
      loggedIn: true,
      authData: "auth-1",
      clientToken: "token-1",
      selectedLineJson: '{"id":3,"name":"香港 01"}',
      clashGlobal: true,
      tunMode: false,
    });
    const refreshed = events.indexOf("refreshApiEndpoints done");
    expect(events.indexOf("loadApiEndpoints")).toBeLessThan(refreshed);
    expect(events.indexOf("get accountLoggedIn")).toBeGreaterThan(refreshed);
  });

  it.each([
    [{ accountLoggedIn: true, accountAuthData: "" }, false],
    [{ accountLoggedIn: true, accountAuthData: "   " }, false],
    [{ accountLoggedIn: true }, false],
    [{ accountLoggedIn: false, accountAuthData: "auth-1" }, false],
    [{ accountLoggedIn: "yes", accountAuthData: "auth-1" }, true],
    [{ accountLoggedIn: 1, accountAuthData: "auth-1" }, true],
  ])("stored %j starts signed in: %s", async (stored, loggedIn) => {
    const { store } = setup({ stored: { ...sameInstall, ...stored } });
    await store.getState().bootstrap();
    expect(store.getState().loggedIn).toBe(loggedIn);
  });

  it("turns a stored TUN flag off without a pending relaunch, in the store as well", async () => {
    const { store, settings } = setup({ stored: { ...session, boardTunMode: true } });
    await store.getState().bootstrap();
    expect(store.getState().tunMode).toBe(false);
    expect(settings.data.get("boardTunMode")).toBe(false);
    expect(settings.log).toEqual(["set boardTunMode=false", "save"]);
  });

  it("keeps TUN across the privileged relaunch that asked for it, then clears the pending flag", async () => {
    const { store, settings } = setup({
      stored: { ...session, boardTunMode: true, tunConnectPending: true },
    });
    await store.getState().bootstrap();
    expect(store.getState().tunMode).toBe(true);
    expect(await store.getState().consumeTunConnectPending()).toBe(true);
    expect(settings.data.get("tunConnectPending")).toBe(false);
    expect(settings.data.get("boardTunMode")).toBe(true);
    // The flag is consumed once: the next start turns TUN off again.
    expect(await store.getState().consumeTunConnectPending()).toBe(false);
    expect(settings.log).toEqual(["set tunConnectPending=false", "save"]);
  });

  it("turns TUN off on Windows when the process is not elevated", async () => {
    const stored = { ...session, boardTunMode: true, tunConnectPending: true };
    const notElevated = setup({ stored, platform: "windows", elevated: false });
    await notElevated.store.getState().bootstrap();
    expect(notElevated.store.getState().tunMode).toBe(false);
    expect(notElevated.settings.data.get("boardTunMode")).toBe(false);
    const elevated = setup({ stored, platform: "windows", elevated: true });
    await elevated.store.getState().bootstrap();
    expect(elevated.store.getState().tunMode).toBe(true);
    const mac = setup({ stored, platform: "macos", elevated: false });
    await mac.store.getState().bootstrap();
    expect(mac.store.getState().tunMode).toBe(true);
  });

  it("wipes everything after a reinstall and writes only the new install identity", async () => {
    const stored = {
      ...session,
      appLastInstallId: "macos-1600000000000",
      boardTunMode: true,
      tunConnectPending: true,
      apiEndpointIps: "1.2.3.4,5.6.7.8",
      apiEndpointUpdatedAt: "1700000000000",
      apiEndpointOssSource: "https://mirror.example/config.json",
    };
    const { store, settings, events } = setup({ stored, installId: "  macos-1700000000001 " });
    await store.getState().bootstrap();
    expect(settings.snapshot()).toEqual({ appLastInstallId: "macos-1700000000001" });
    expect(settings.log).toEqual(["clear", 'set appLastInstallId="macos-1700000000001"', "save"]);
    expect(events.slice(0, 4)).toEqual([
      "get appLastInstallId",
      "stopEngineAndProxy",
      "resetConnectionState",
      "removeSessionQueries",
    ]);
    expect(store.getState()).toMatchObject({
      hydrated: true,
      loggedIn: false,
      authData: "",
      selectedLineJson: "",
      clashGlobal: false,
      tunMode: false,
    });
  });

  it.each([
    ["the same identity", { installId: "macos-1700000000000" }],
    ["the same identity with spaces", { installId: " macos-1700000000000\n" }],
    ["no identity", { installId: null }],
    ["an empty identity", { installId: "  " }],
    ["a plain browser", { insideHost: false, installId: "macos-other" }],
  ])("keeps the store for %s", async (_name, options: Options) => {
    const { store, settings, deps } = setup({ stored: session, ...options });
    await store.getState().bootstrap();
    expect(settings.log).toEqual([]);
    expect(deps.connection.stopEngineAndProxy).not.toHaveBeenCalled();
    expect(store.getState().loggedIn).toBe(true);
  });

  it("goes on when stopping the engine fails after a reinstall", async () => {
    const { store, settings, deps } = setup({ stored: session, installId: "macos-2" });
    vi.mocked(deps.connection.stopEngineAndProxy).mockRejectedValue(new Error("sing-box 未运行"));
    await store.getState().bootstrap();
    expect(settings.snapshot()).toEqual({ appLastInstallId: "macos-2" });
    expect(store.getState().hydrated).toBe(true);
  });

  it.each([
    ["reading the identity", { installId: new Error("bridge gone") }, false],
    ["clearing the store", { installId: "macos-2" }, true],
  ] as const)(
    "skips the identity check when %s fails and still shows the window",
    async (_n, options, failClear) => {
      const { store, settings, events } = setup({ stored: session, ...options });
      if (failClear) {
        // Clearing fails once; the store works again for the session read.
        settings.failing = "clear";
        const clear = settings.clear.bind(settings);
        settings.clear = () =>
          clear().finally(() => {
            settings.failing = null;
          });
      }
      await store.getState().bootstrap();
      expect(store.getState().hydrated).toBe(true);
      expect(store.getState().loggedIn).toBe(true);
      expect(events.some((e) => e.startsWith("warn install identity check skipped"))).toBe(true);
    },
  );

  it("only sets hydrated when reading the session fails", async () => {
    const { store, settings } = setup({ stored: { ...session, boardTunMode: true } });
    settings.failing = "set"; // the TUN reset cannot be written
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({
      hydrated: true,
      loggedIn: false,
      authData: "",
      clientToken: "",
      selectedLineJson: "",
      clashGlobal: false,
      tunMode: false,
    });
  });

  it("shows the window even when the endpoint refresh fails", async () => {
    const { store, deps } = setup({ stored: session });
    vi.mocked(deps.endpoints.refreshApiEndpoints).mockRejectedValue(new Error("connect_failed"));
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({ hydrated: true, loggedIn: true });
  });
});

describe("SessionStore actions", () => {
  it("signs in: stores both credentials and the flag, saves, then sets the state", async () => {
    const { store, settings } = setup({ stored: sameInstall });
    await store.getState().login("user@example.com", "secret");
    expect(settings.log).toEqual([
      'set accountAuthData="auth-1"',
      'set accountClientToken="token-1"',
      "set accountLoggedIn=true",
      "save",
    ]);
    expect(store.getState()).toMatchObject({ loggedIn: true, authData: "auth-1", clientToken: "token-1" });
  });

  it("registers exactly like a sign-in", async () => {
    const { store, settings, deps } = setup();
    await store.getState().register("user@example.com", "secret", "123456", " inv ");
    expect(deps.account.register).toHaveBeenCalledWith("user@example.com", "secret", "123456", " inv ");
    expect(settings.snapshot()).toEqual({
      accountAuthData: "auth-r",
      accountClientToken: "token-r",
      accountLoggedIn: true,
    });
    expect(store.getState().loggedIn).toBe(true);
  });

  it("writes nothing when the sign-in call fails", async () => {
    const { store, settings } = setup({ login: new Error("邮箱或密码错误") });
    await expect(store.getState().login("a@b.c", "x")).rejects.toThrow("邮箱或密码错误");
    expect(settings.log).toEqual([]);
    expect(store.getState().loggedIn).toBe(false);
  });

  it("signs out keeping the two mode flags", async () => {
    const { store, settings, deps } = setup({
      stored: { ...session, boardTunMode: true, tunConnectPending: true },
    });
    await store.getState().bootstrap();
    await store.getState().logout();
    expect(settings.snapshot()).toEqual({
      ...sameInstall,
      accountLoggedIn: false,
      accountAuthData: "",
      accountClientToken: "",
      boardSelectedUserServerJson: "",
      boardClashGlobal: true,
      boardTunMode: true,
      tunConnectPending: true,
    });
    expect(settings.log.at(-1)).toBe("save");
    expect(deps.removeSessionQueries).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({
      loggedIn: false,
      authData: "",
      clientToken: "",
      selectedLineJson: "",
      clashGlobal: true,
      tunMode: true,
    });
  });

  it.each([
    ["setSelectedLineJson", '{"id":9}', "boardSelectedUserServerJson", "selectedLineJson"],
    ["setClashGlobal", true, "boardClashGlobal", "clashGlobal"],
    ["setTunMode", true, "boardTunMode", "tunMode"],
  ] as const)("%s writes, saves and sets the state", async (action, value, key, field) => {
    const { store, settings } = setup();
    await (store.getState()[action] as (v: unknown) => Promise<void>)(value);
    expect(settings.log).toEqual([`set ${key}=${JSON.stringify(value)}`, "save"]);
    expect(store.getState()[field]).toBe(value);
  });

  it.each(["set", "save"] as const)("passes a failing %s on and leaves the state as it was", async (op) => {
    const { store, settings } = setup();
    settings.failing = op;
    await expect(store.getState().setTunMode(true)).rejects.toThrow(`${op} failed`);
    await expect(store.getState().login("a@b.c", "x")).rejects.toThrow(`${op} failed`);
    await expect(store.getState().logout()).rejects.toThrow(`${op} failed`);
    expect(store.getState()).toMatchObject({ tunMode: false, loggedIn: false, authData: "" });
  });

  it("marks a TUN relaunch as pending", async () => {
    const { store, settings } = setup();
    await store.getState().markTunConnectPending();
    expect(settings.log).toEqual(["set tunConnectPending=true", "save"]);
  });
});
