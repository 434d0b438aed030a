// Where the endpoint cache is kept: the settings store (a persistent map of JSON values,
// written with a set followed by a save), with the web view's local storage as the fallback
// when the store throws or none is attached. Local-storage keys carry no prefix.

import { storedText } from "../core/json";

/** What the endpoint cache needs of the settings store. The app's settings store satisfies it. */
export interface EndpointSettingsStore {
  get(key: string): unknown;
  set(key: string, value: unknown): unknown;
  save(): unknown;
}

export const endpointKeys = {
  ips: "apiEndpointIps",
  updatedAt: "apiEndpointUpdatedAt",
  source: "apiEndpointOssSource",
} as const;

let store: EndpointSettingsStore | null = null;

/** Attaches the settings store (done once at start-up); `null` detaches it. */
export function setEndpointSettingsStore(next: EndpointSettingsStore | null): void {
  store = next;
}

function localStore(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function readLocal(key: string): string {
  try {
    return localStore()?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function writeLocal(key: string, value: string): void {
  try {
    localStore()?.setItem(key, value);
  } catch {
    // Nowhere left to keep it: the value lives in memory until the next refresh.
  }
}

/** The stored text of a key; "" when missing. */
export async function readEndpointValue(key: string): Promise<string> {
  if (store) {
    try {
      return storedText(await store.get(key));
    } catch {
      return readLocal(key);
    }
  }
  return readLocal(key);
}

/** Stores a text value: set then save, or local storage when the store throws. */
export async function writeEndpointValue(key: string, value: string): Promise<void> {
  if (store) {
    try {
      await store.set(key, value);
      await store.save();
      return;
    } catch {
      // fall through to local storage
    }
  }
  writeLocal(key, value);
}
