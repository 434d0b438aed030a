// The UI layer's persistent key-value map. Inside the host it is the host's "settings.json"
// (the two account credentials live in the system's credential store, handled by the host);
// in a plain browser it is the page's local storage. The backend is chosen on first use.
import { isInsideHost } from "../host/bridge";
import { createBrowserSettingsStore } from "./browserSettings";
import { createShellSettingsStore } from "./shellSettings";

export interface SettingsStore {
  /** The stored value, or undefined when there is none. */
  get: (key: string) => Promise<unknown>;
  set: (key: string, value: unknown) => Promise<void>;
  /** Every writer calls this right after its writes. */
  save: () => Promise<void>;
  /** Removes every key of this store. */
  clear: () => Promise<void>;
}

let chosen: SettingsStore | null = null;

/** The store of this page, shared by every user. */
export function getSettingsStore(): SettingsStore {
  chosen ??= isInsideHost() ? createShellSettingsStore() : createBrowserSettingsStore(window.localStorage);
  return chosen;
}
