// `SessionStore`: the signed-in state, credentials, selected line and the two mode switches that
// the screens read, with the actions that change them. Every write to the settings store is
// followed by a save; a failing write or save is passed on and leaves the state as it was.
import { create } from "zustand";
import type { Platform } from "../core/config/platform";
import type { AuthResult } from "../account";
import { readFlag, readText, settingsKeys as keys } from "./settingsKeys";
import type { SettingsStore } from "./settingsStore";

export interface SessionFields {
  hydrated: boolean;
  loggedIn: boolean;
  authData: string;
  clientToken: string;
  selectedLineJson: string;
  clashGlobal: boolean;
  tunMode: boolean;
}

export interface SessionActions {
  /** The start-up sequence; always ends with `hydrated` true. */
  bootstrap: () => Promise<void>;
  login: (email: string, password: string) => Promise<void>;
  register: (email: string, password: string, emailCode: string, inviteCode: string) => Promise<void>;
  logout: () => Promise<void>;
  setSelectedLineJson: (text: string) => Promise<void>;
  setClashGlobal: (on: boolean) => Promise<void>;
  setTunMode: (on: boolean) => Promise<void>;
  markTunConnectPending: () => Promise<void>;
  /** Reads "tunConnectPending", clears it when set, and gives the value read. */
  consumeTunConnectPending: () => Promise<boolean>;
}

export type SessionState = SessionFields & SessionActions;

export const initialSessionFields: SessionFields = {
  hydrated: false,
  loggedIn: false,
  authData: "",
  clientToken: "",
  selectedLineJson: "",
  clashGlobal: false,
  tunMode: false,
};

/** The account calls the session makes. */
export interface SessionAccount {
  login: (email: string, password: string) => Promise<AuthResult>;
  register: (email: string, password: string, emailCode: string, inviteCode: string) => Promise<AuthResult>;
}

/** The endpoint cache that start-up loads and refreshes before reading the session. */
export interface SessionEndpoints {
  loadApiEndpoints: () => Promise<void>;
  refreshApiEndpoints: () => Promise<boolean>;
}

/** What a reinstall does to the connection: engine and proxy released, state back to idle. */
export interface SessionConnection {
  stopEngineAndProxy: () => Promise<void>;
  resetConnectionState: () => void;
}

export interface SessionHost {
  insideHost: () => boolean;
  /** The install identity, or null when the host has none. */
  readInstallId: () => Promise<string | null>;
  isElevated: () => Promise<boolean>;
  platform: () => Platform;
}

export interface SessionDeps {
  /** The settings store, opened on first use. */
  settings: () => SettingsStore;
  account: SessionAccount;
  endpoints: SessionEndpoints;
  connection: SessionConnection;
  /** Drops the cached account queries. */
  removeSessionQueries: () => void;
  host: SessionHost;
  warn?: (message: string) => void;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createSessionStore(deps: SessionDeps) {
  const warn = deps.warn ?? ((message: string) => console.warn(message));

  async function write(entries: [string, unknown][]): Promise<void> {
    const store = deps.settings();
    for (const [key, value] of entries) {
      await store.set(key, value);
    }
    await store.save();
  }

  // After a reinstall the store starts empty: the engine and proxy are released, the connection
  // state and the cached account reads are dropped, and only the new identity is written.
  async function checkInstallIdentity(): Promise<void> {
    const id = ((await deps.host.readInstallId()) ?? "").trim();
    if (id === "") {
      return;
    }
    const store = deps.settings();
    if (readText(await store.get(keys.lastInstallId)).trim() === id) {
      return;
    }
    try {
      await deps.connection.stopEngineAndProxy();
    } catch (error) {
      warn(`stop engine after reinstall failed: ${messageOf(error)}`);
    }
    deps.connection.resetConnectionState();
    deps.removeSessionQueries();
    await store.clear();
    await write([[keys.lastInstallId, id]]);
  }

  return create<SessionState>()((set) => {
    async function signIn(result: AuthResult): Promise<void> {
      await write([
        [keys.authData, result.authData],
        [keys.clientToken, result.token],
        [keys.loggedIn, true],
      ]);
      set({ loggedIn: true, authData: result.authData, clientToken: result.token });
    }

    return {
      ...initialSessionFields,

      async bootstrap() {
        if (deps.host.insideHost()) {
          try {
            await checkInstallIdentity();
          } catch (error) {
            // Skipped rather than leaving the window empty.
            warn(`install identity check skipped: ${messageOf(error)}`);
          }
        }
        try {
          await deps.endpoints.loadApiEndpoints();
        } catch (error) {
          warn(`loading the endpoint cache failed: ${messageOf(error)}`);
        }
        try {
          await deps.endpoints.refreshApiEndpoints();
        } catch (error) {
          warn(`endpoint refresh at start-up failed: ${messageOf(error)}`);
        }
        try {
          const store = deps.settings();
          const storedLoggedIn = readFlag(await store.get(keys.loggedIn));
          const authData = readText(await store.get(keys.authData));
          const clientToken = readText(await store.get(keys.clientToken));
          const selectedLineJson = readText(await store.get(keys.selectedLine));
          const clashGlobal = readFlag(await store.get(keys.clashGlobal));
          let tunMode = readFlag(await store.get(keys.tunMode));
          // TUN mode survives a restart only across a privileged relaunch asked for it.
          if (tunMode && !readFlag(await store.get(keys.tunConnectPending))) {
            tunMode = false;
            await write([[keys.tunMode, false]]);
          }
          if (tunMode && deps.host.platform() === "windows" && !(await deps.host.isElevated())) {
            tunMode = false;
            await write([[keys.tunMode, false]]);
          }
          set({
            hydrated: true,
            loggedIn: storedLoggedIn && authData.trim() !== "",
            authData,
            clientToken,
            selectedLineJson,
            clashGlobal,
            tunMode,
          });
        } catch (error) {
          warn(`reading the session failed: ${messageOf(error)}`);
          set({ hydrated: true });
        }
      },

      async login(email, password) {
        await signIn(await deps.account.login(email, password));
      },

      async register(email, password, emailCode, inviteCode) {
        await signIn(await deps.account.register(email, password, emailCode, inviteCode));
      },

      async logout() {
        await write([
          [keys.loggedIn, false],
          [keys.authData, ""],
          [keys.clientToken, ""],
          [keys.selectedLine, ""],
        ]);
        deps.removeSessionQueries();
        set({ loggedIn: false, authData: "", clientToken: "", selectedLineJson: "" });
      },

      async setSelectedLineJson(text) {
        await write([[keys.selectedLine, text]]);
        set({ selectedLineJson: text });
      },

      async setClashGlobal(on) {
        await write([[keys.clashGlobal, on]]);
        set({ clashGlobal: on });
      },

      async setTunMode(on) {
        await write([[keys.tunMode, on]]);
        set({ tunMode: on });
      },

      async markTunConnectPending() {
        await write([[keys.tunConnectPending, true]]);
      },

      async consumeTunConnectPending() {
        const pending = readFlag(await deps.settings().get(keys.tunConnectPending));
        if (pending) {
          await write([[keys.tunConnectPending, false]]);
        }
        return pending;
      },
    };
  });
}

export type SessionStoreHook = ReturnType<typeof createSessionStore>;
