// `ConnectionStore`: the connection state the screens subscribe to, and the six actions that
// connect, disconnect and switch. The flows live in ui/core/connection; this file wires them to
// the host bridge, the engine's REST interface, the account client and the session's values.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { apiDirectList, fetchClientSubscribe, readableAccountError } from "../account";
import { generateClashApiSecret } from "../core/config/clashApi";
import { webViewPlatform } from "../core/config/platform";
import {
  CONNECT_FAILED_MESSAGE,
  createConnectionOrchestrator,
  createEngineRest,
  initialConnectionState,
  type ConnectionActions,
  type ConnectionDeps,
  type ConnectionOrchestrator,
  type ConnectionState,
  type EngineEndpoint,
  type HostControl,
  type SessionAccess,
  type SessionValues,
} from "../core/connection";
import { invoke, isInsideHost } from "../host/bridge";
import { watchHostEvents, type HostEventWatch } from "../host/hostEvents";
import { hostLog } from "../host/log";
import { invalidateSubscribe } from "../services/cache";
import { showToast } from "../services/toast";

export type ConnectionStoreState = ConnectionState & ConnectionActions;

/** What the connection reads of the session, and the setters it calls. */
export interface ConnectionSession extends SessionAccess {
  /** The Authorization value of account calls (the cached subscription info is keyed by it). */
  authData(): string;
}

/** Everything outside the store: the orchestrator's world minus the session, which comes later. */
export type ConnectionWorld = Omit<ConnectionDeps, "session" | "markSubscribeStale"> & {
  markSubscribeStale(authData: string): void;
};

export interface ConnectionStoreHandle {
  useStore: UseBoundStore<StoreApi<ConnectionStoreState>>;
  orchestrator: ConnectionOrchestrator;
  /** Hands the store the session it reads (the session store is built after this one). */
  attachSession(session: ConnectionSession): void;
}

const noSession: ConnectionSession = {
  values: (): SessionValues => ({
    clientToken: "",
    selectedLineJson: "",
    clashGlobal: false,
    tunMode: false,
  }),
  authData: () => "",
  setSelectedLineJson: () => Promise.resolve(),
  setClashGlobal: () => Promise.resolve(),
  setTunMode: () => Promise.resolve(),
};

export function createConnectionStore(world: ConnectionWorld): ConnectionStoreHandle {
  let session = noSession;
  const sessionAccess: SessionAccess = {
    values: () => session.values(),
    setSelectedLineJson: (text) => session.setSelectedLineJson(text),
    setClashGlobal: (value) => session.setClashGlobal(value),
    setTunMode: (value) => session.setTunMode(value),
  };
  const deps: ConnectionDeps = {
    ...world,
    session: sessionAccess,
    markSubscribeStale: () => world.markSubscribeStale(session.authData()),
  };

  // The orchestrator is built before the store exists; its state writes go to the store.
  let apply: (patch: Partial<ConnectionState>) => void = () => undefined;
  let read: () => ConnectionState = () => initialConnectionState;
  const orchestrator = createConnectionOrchestrator(
    deps,
    (patch) => apply(patch),
    () => read(),
  );

  const useStore = create<ConnectionStoreState>()((set, get) => {
    apply = (patch) => set(patch);
    read = () => get();
    return {
      ...initialConnectionState,
      refreshStatus: () => orchestrator.refreshStatus(),
      connect: () => orchestrator.connect(),
      disconnect: () => orchestrator.disconnect(),
      switchLine: (lineJson) => orchestrator.switchLine(lineJson),
      applyGlobalMode: (global) => orchestrator.applyGlobalMode(global),
      applyTunMode: (tun) => orchestrator.applyTunMode(tun),
    };
  });

  return {
    useStore,
    orchestrator,
    attachSession(next) {
      session = next;
    },
  };
}

/** The host commands the connection uses, through the page's bridge. */
export const bridgeHostControl: HostControl = {
  writeSingboxConfig: (configJson) => invoke("write_singbox_config", { configJson }),
  startSingbox: (tunMode) => invoke("start_singbox", { tunMode }),
  stopSingbox: () => invoke("stop_singbox"),
  singboxStatus: () => invoke("singbox_status"),
  setSystemProxy: (server) => invoke("set_system_proxy", { server }),
  clearSystemProxy: () => invoke("clear_system_proxy"),
};

/**
 * The subscription fetch of the connection: its failures reach the screens as `errorMessage`, so a
 * transport or parser text becomes one fit to show (the service's own messages stay).
 */
export function fetchSubscribeReadably(clientToken: string): Promise<string> {
  return fetchClientSubscribe(clientToken).catch((error: unknown) => {
    throw readableAccountError(error, CONNECT_FAILED_MESSAGE);
  });
}

const realClock = {
  now: () => Date.now(),
  sleep: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
};

const page = createConnectionStore({
  host: bridgeHostControl,
  rest: (endpoint) => createEngineRest(endpoint, (url, init) => fetch(url, init)),
  clock: realClock,
  fetchSubscribe: fetchSubscribeReadably,
  directList: apiDirectList,
  platform: webViewPlatform,
  markSubscribeStale: (authData) => invalidateSubscribe(authData),
  generateSecret: generateClashApiSecret,
  log: hostLog,
  notify: (message) => showToast(message, "error", 3500),
});

/** The page's connection store. */
export const useConnectionStore = page.useStore;

/** Connects the page's connection store to the page's session (done once, by the session store). */
export function attachConnectionSession(session: ConnectionSession): void {
  page.attachSession(session);
}

/** Back to the initial fields: not running, not connecting, "idle", no message, no body. Any
 * action still in progress no longer writes the state. */
export function resetConnectionState(): void {
  page.orchestrator.reset();
}

/** Releases the system proxy (its failure ignored), then stops the engine (failure passed on),
 * in turn with any engine change still in progress. */
export function stopEngineAndProxy(): Promise<void> {
  return page.orchestrator.stopEngineAndProxy();
}

/**
 * Hands what the host tells of the machine to a connection's orchestrator (sleep, wake, network
 * changes, the engine's own end, the proxy guard giving up). `wait` is the host's
 * `wait_host_events` call.
 */
export function watchMachineEvents(
  orchestrator: ConnectionOrchestrator,
  wait: () => Promise<unknown>,
): HostEventWatch {
  return watchHostEvents(wait, (event) => orchestrator.handleMachineEvent(event));
}

let pageWatch: HostEventWatch | null = null;

/** Starts the page's watch of the machine once per page load (inside the host only). */
export function watchPageMachineEvents(): void {
  if (pageWatch !== null || !isInsideHost()) return;
  pageWatch = watchMachineEvents(page.orchestrator, () => invoke("wait_host_events"));
}

/** Where the current engine run answers (port and secret): the screens' REST calls and the
 * traffic stream go there. */
export function engineEndpoint(): EngineEndpoint {
  return page.orchestrator.engineEndpoint();
}
