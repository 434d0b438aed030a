// STAND-IN for the connection orchestrator's store (`ConnectionStore`), which replaces this file:
// the state fields the screens and the session store read, an injectable `connect`, and the two
// operations that start-up uses after a reinstall. Nothing here starts an engine.
import { create } from "zustand";
import { invoke } from "../host/bridge";

export type ConnectionPhase =
  | "idle"
  | "fetchSubscribe"
  | "migrateConfig"
  | "writeConfig"
  | "startSidecar"
  | "setClashMode"
  | "urlTest"
  | "connected"
  | "error";

export interface ConnectionFields {
  running: boolean;
  connecting: boolean;
  phase: ConnectionPhase;
  errorMessage: string | null;
  lastSubscribeBody: string | null;
}

export interface ConnectionState extends ConnectionFields {
  connect(): Promise<void>;
}

export const initialConnectionFields: ConnectionFields = {
  running: false,
  connecting: false,
  phase: "idle",
  errorMessage: null,
  lastSubscribeBody: null,
};

const notConnected = "连接功能尚未接入";

export const useConnectionStore = create<ConnectionState>((set) => ({
  ...initialConnectionFields,
  connect: () => {
    set({ phase: "error", errorMessage: notConnected });
    return Promise.reject(new Error(notConnected));
  },
}));

/** Back to the initial fields: not running, not connecting, "idle", no message, no body. */
export function resetConnectionState(): void {
  useConnectionStore.setState(initialConnectionFields);
}

/** Releases the system proxy (its failure ignored), then stops the engine (failure passed on). */
export async function stopEngineAndProxy(): Promise<void> {
  try {
    await invoke("clear_system_proxy");
  } catch {
    // the stop goes on
  }
  await invoke("stop_singbox");
}
