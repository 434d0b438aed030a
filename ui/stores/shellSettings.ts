// The settings store inside the host: the host's key-value store facility on "settings.json",
// opened with automatic saving and no default values.
import { invokeRaw } from "../host/bridge";
import type { SettingsStore } from "./settingsStore";

export type HostCall = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export const settingsFileName = "settings.json";

export function createShellSettingsStore(
  call: HostCall = invokeRaw,
  path: string = settingsFileName,
): SettingsStore {
  let opened: Promise<void> | null = null;
  const open = (): Promise<void> => {
    opened ??= call("plugin:store|load", { path, autoSave: true, defaults: {} }).then(
      () => undefined,
      (error: unknown) => {
        opened = null; // tried again on the next call
        throw error;
      },
    );
    return opened;
  };
  const run = async (op: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    await open();
    return call(`plugin:store|${op}`, { path, ...args });
  };
  return {
    async get(key) {
      // The host answers [exists, value].
      const answer = await run("get", { key });
      return Array.isArray(answer) && answer[0] === true ? (answer[1] as unknown) : undefined;
    },
    async set(key, value) {
      await run("set", { key, value: value ?? null });
    },
    async save() {
      await run("save");
    },
    async clear() {
      await run("clear");
    },
  };
}
