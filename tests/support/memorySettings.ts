// A settings store in memory for tests of the endpoint cache: it records every operation in
// order and can be told to fail.

import type { EndpointSettingsStore } from "../../ui/account/endpointPersistence";

export class MemorySettings implements EndpointSettingsStore {
  values = new Map<string, unknown>();
  /** "set <key>=<value>" and "save", in the order they happened. */
  operations: string[] = [];
  failing = false;

  constructor(initial: Record<string, unknown> = {}) {
    for (const [key, value] of Object.entries(initial)) {
      this.values.set(key, value);
    }
  }

  get(key: string): Promise<unknown> {
    return this.failing
      ? Promise.reject(new Error("store unavailable"))
      : Promise.resolve(this.values.get(key));
  }

  set(key: string, value: unknown): Promise<void> {
    if (this.failing) {
      return Promise.reject(new Error("store unavailable"));
    }
    this.values.set(key, value);
    this.operations.push(`set ${key}=${String(value)}`);
    return Promise.resolve();
  }

  save(): Promise<void> {
    if (this.failing) {
      return Promise.reject(new Error("store unavailable"));
    }
    this.operations.push("save");
    return Promise.resolve();
  }
}

/** A local-storage stand-in for stubbing the global `localStorage`. */
export function memoryLocalStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key: string) => map.get(key) ?? null,
    key: (index: number) => [...map.keys()][index] ?? null,
    removeItem: (key: string) => void map.delete(key),
    setItem: (key: string, value: string) => void map.set(key, String(value)),
  };
}
