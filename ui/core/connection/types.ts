// The connection state the screens see, and the outside world the
// orchestrator talks to (host commands, the engine's REST interface, the
// account's subscription, the session's stored values, time).
import type { DirectList } from "../config/directList";
import type { Platform } from "../config/platform";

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

export interface ConnectionState {
  running: boolean;
  connecting: boolean;
  phase: ConnectionPhase;
  errorMessage: string | null;
  lastSubscribeBody: string | null;
}

export const initialConnectionState: ConnectionState = {
  running: false,
  connecting: false,
  phase: "idle",
  errorMessage: null,
  lastSubscribeBody: null,
};

/** The host commands the orchestrator uses; each rejects with the host's text. */
export interface HostControl {
  writeSingboxConfig(configJson: string): Promise<unknown>;
  startSingbox(tunMode: boolean): Promise<unknown>;
  stopSingbox(): Promise<unknown>;
  /** `lastError`: why the engine last failed, when the host knows (null or absent otherwise). */
  singboxStatus(): Promise<{ running: boolean; lastError?: string | null }>;
  setSystemProxy(server: string): Promise<unknown>;
  clearSystemProxy(): Promise<unknown>;
}

/** One answer of the engine's REST interface; `json` is null when the body is not JSON. */
export interface RestAnswer {
  status: number;
  ok: boolean;
  json: unknown;
}

/** Per-call settings of a REST call. */
export interface RestCallOptions {
  /** The call's time limit; past it the call rejects (the client's default limit otherwise). */
  timeoutMs?: number;
}

/** The engine's REST interface of the current run; network failures and calls past their time
 * limit reject. */
export interface EngineRest {
  request(
    method: "GET" | "PATCH" | "PUT",
    path: string,
    body?: unknown,
    options?: RestCallOptions,
  ): Promise<RestAnswer>;
}

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

/** The stored session values the actions read, and the setters they call. */
export interface SessionValues {
  clientToken: string;
  selectedLineJson: string;
  clashGlobal: boolean;
  tunMode: boolean;
}

export interface SessionAccess {
  values(): SessionValues;
  setSelectedLineJson(text: string): Promise<void>;
  setClashGlobal(value: boolean): Promise<void>;
  setTunMode(value: boolean): Promise<void>;
}

/** Where the engine of the current run answers, and the secret it demands. */
export interface EngineEndpoint {
  port: number;
  secret: string;
}

export interface ConnectionDeps {
  host: HostControl;
  /** The REST client for an engine endpoint. */
  rest(endpoint: EngineEndpoint): EngineRest;
  clock: Clock;
  session: SessionAccess;
  /** The subscription body for a client token (the account call). */
  fetchSubscribe(clientToken: string): Promise<string>;
  /** The hosts and addresses that bypass the proxy, as known now. */
  directList(): DirectList;
  platform(): Platform;
  /** Marks the account's cached subscription info stale. */
  markSubscribeStale(): void;
  /** A fresh secret for the engine's REST interface (one per engine start). */
  generateSecret(): string;
  /** Where failures that the user is not shown are written (English text). */
  log?(level: "info" | "warn", text: string): void;
  /** Shows the user a notice that ends no connection (the proxy guard gave up). */
  notify?(message: string): void;
}
