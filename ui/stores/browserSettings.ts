// The settings store in a plain browser (development): local storage, each key under
// "veyra:settings:" with its value as JSON text. Saving does nothing; clearing removes the
// prefixed keys only; a value that is not valid JSON reads as absent.
import type { SettingsStore } from "./settingsStore";

export const browserSettingsPrefix = "veyra:settings:";

export function createBrowserSettingsStore(storage: Storage): SettingsStore {
  return {
    get(key) {
      const raw = storage.getItem(browserSettingsPrefix + key);
      if (raw === null) {
        return Promise.resolve(undefined);
      }
      try {
        return Promise.resolve(JSON.parse(raw) as unknown);
      } catch {
        return Promise.resolve(undefined);
      }
    },
    set(key, value) {
      try {
        storage.setItem(browserSettingsPrefix + key, JSON.stringify(value ?? null));
        return Promise.resolve();
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
    save() {
      return Promise.resolve();
    },
    clear() {
      const ours: string[] = [];
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key?.startsWith(browserSettingsPrefix)) {
          ours.push(key);
        }
      }
      for (const key of ours) {
        storage.removeItem(key);
      }
      return Promise.resolve();
    },
  };
}
