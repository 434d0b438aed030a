// The session's credentials through the real host: the page's settings and session stores
// against the host harness, with a Secret Service of the test's own. The credentials live in the
// keyring, never in settings.json, and survive a restart of the host.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createSessionStore } from "../../ui/stores/sessionStore";
import { createShellSettingsStore } from "../../ui/stores/shellSettings";
import { Harness } from "../support/harness";
import { startSecretService, type PrivateSecretService } from "../support/secretService";

describe("credentials through the host", () => {
  let keyring: PrivateSecretService;
  let dataDir: string;
  const running: Harness[] = [];

  beforeEach(async () => {
    keyring = await startSecretService();
    dataDir = mkdtempSync(path.join(tmpdir(), "orvyn-data-"));
  });
  afterEach(async () => {
    for (const h of running.splice(0)) await h.stop();
    await keyring.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  // One run of the program over the same data folder and keyring.
  function host(env: NodeJS.ProcessEnv = keyring.env): Harness {
    const h = Harness.start({ env, extraArgs: ["--data-dir", dataDir] });
    running.push(h);
    return h;
  }

  function session(h: Harness) {
    const settings = createShellSettingsStore(h.transport);
    const store = createSessionStore({
      settings: () => settings,
      account: {
        login: () => Promise.resolve({ token: "client-token-7f3a", authData: "Bearer auth-9c1e" }),
        register: () => Promise.reject(new Error("unused")),
      },
      endpoints: {
        loadApiEndpoints: () => Promise.resolve(),
        refreshApiEndpoints: () => Promise.resolve(true),
      },
      connection: { stopEngineAndProxy: () => Promise.resolve(), resetConnectionState: () => undefined },
      removeSessionQueries: () => undefined,
      host: {
        insideHost: () => true,
        readInstallId: () => h.invoke("read_install_id") as Promise<string | null>,
        isElevated: () => Promise.resolve(true),
        platform: () => "linux",
      },
      warn: () => undefined,
    });
    return { settings, store };
  }

  const settingsFile = () => readFileSync(path.join(dataDir, "settings.json"), "utf8");

  it("signs in, keeps the credentials out of settings.json and is still signed in after a restart", async () => {
    const first = session(host());
    await first.store.getState().bootstrap();
    await first.store.getState().login("user@example.com", "secret");
    await first.store.getState().setSelectedLineJson('{"id":1,"name":"香港 01"}');
    const text = settingsFile();
    expect(text).not.toContain("client-token-7f3a");
    expect(text).not.toContain("auth-9c1e");
    expect(Object.keys(JSON.parse(text) as object).sort()).toEqual([
      "accountLoggedIn",
      "appLastInstallId",
      "boardSelectedUserServerJson",
    ]);
    await running.pop()!.stop();

    const second = session(host());
    await second.store.getState().bootstrap();
    expect(second.store.getState()).toMatchObject({
      hydrated: true,
      loggedIn: true,
      authData: "Bearer auth-9c1e",
      clientToken: "client-token-7f3a",
    });

    // Signing out removes them from the keyring too: the next run starts signed out.
    await second.store.getState().logout();
    await running.pop()!.stop();
    const third = session(host());
    await third.store.getState().bootstrap();
    expect(third.store.getState()).toMatchObject({ loggedIn: false, authData: "", clientToken: "" });
  });

  it("moves the credentials an earlier version left in settings.json into the keyring", async () => {
    const h = host();
    const id = (await h.invoke("read_install_id")) as string;
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(
      path.join(dataDir, "settings.json"),
      JSON.stringify({
        appLastInstallId: id,
        accountLoggedIn: true,
        accountAuthData: "legacy-auth-51b0",
        accountClientToken: "legacy-token-e2d4",
      }),
    );
    await h.invoke("plugin:store|reload", { path: "settings.json" });
    const { store } = session(h);
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({
      loggedIn: true,
      authData: "legacy-auth-51b0",
      clientToken: "legacy-token-e2d4",
    });
    expect(JSON.parse(settingsFile())).toEqual({ appLastInstallId: id, accountLoggedIn: true });
    expect(h.log()).toContain("moved accountAuthData from settings.json to the credential store");

    // The keyring has them now: a new run without the file's copies is still signed in.
    await running.pop()!.stop();
    const next = session(host());
    await next.store.getState().bootstrap();
    expect(next.store.getState()).toMatchObject({ loggedIn: true, authData: "legacy-auth-51b0" });
  });

  it("without a credential store signs in for this run only and writes nothing in the clear", async () => {
    const noBus = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/orvyn-test-bus" };
    const first = session(host(noBus));
    await first.store.getState().bootstrap();
    await first.store.getState().login("user@example.com", "secret");
    expect(first.store.getState().loggedIn).toBe(true);
    expect(await first.settings.get("accountAuthData")).toBe("Bearer auth-9c1e");
    expect(settingsFile()).not.toContain("auth-9c1e");
    expect(settingsFile()).not.toContain("client-token-7f3a");
    const h = running.pop()!;
    const log = h.log();
    await h.stop();
    expect(log.match(/credential store unavailable/g)).toHaveLength(1);

    const next = session(host(noBus));
    await next.store.getState().bootstrap();
    expect(next.store.getState().loggedIn).toBe(false);
    expect(existsSync(path.join(dataDir, "settings.json"))).toBe(true);
  });
});
