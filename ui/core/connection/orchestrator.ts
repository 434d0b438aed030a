// The connection actions: connect, disconnect, line switch, mode and TUN
// switches, status refresh. Overlapping connect, disconnect and line-switch
// actions are arbitrated by a generation counter: only the newest may write
// the state. Every change of the engine or the system proxy passes through
// one gate and is made only while its action is current, so a superseded
// action can never leave an engine running or the proxy set behind a newer
// disconnect.
import {
  connectFlow,
  ensureClashMode,
  hotSwitchLine,
  restartWithSubscription,
  stopEngineAndProxy,
  type FlowContext,
} from "./flows";
import { CLASH_API_PORT } from "../config/constants";
import { EngineGate, SupersededError } from "./gate";
import {
  actionFor,
  decideRepair,
  establishedForCheck,
  initialMachineCondition,
  lineCarriesTraffic,
  nextMachineCondition,
  PROXY_GUARD_STOPPED_MESSAGE,
  TUN_CHECK_FAILED_MESSAGE,
  type MachineEvent,
} from "./repair";
import {
  initialConnectionState,
  type ConnectionDeps,
  type ConnectionState,
  type EngineEndpoint,
} from "./types";

export const CONNECT_FAILED_MESSAGE = "连接失败";
export const SWITCH_LINE_FAILED_MESSAGE = "切换线路失败";
export const SWITCH_MODE_FAILED_MESSAGE = "切换模式失败";
export const SWITCH_TUN_FAILED_MESSAGE = "切换 TUN 模式失败";
export const NO_TOKEN_SWITCH_LINE_MESSAGE = "未保存 client token，无法切换线路";
export const NO_TOKEN_SWITCH_MODE_MESSAGE = "未保存 client token，无法切换模式";
export const NO_TOKEN_SWITCH_TUN_MESSAGE = "未保存 client token，无法切换 TUN 模式";
/** The engine ended under an established connection and the host knows no reason. */
export const ENGINE_LOST_MESSAGE = "sing-box 已停止运行，连接已断开";

/** The REST port before the first start. */
export const DEFAULT_CLASH_API_PORT = CLASH_API_PORT;

function messageOr(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return fallback;
}

function asError(error: unknown, message: string): Error {
  return error instanceof Error && error.message === message ? error : new Error(message, { cause: error });
}

/** The six actions the screens call. */
export interface ConnectionActions {
  refreshStatus(): Promise<void>;
  connect(): Promise<void>;
  disconnect(): Promise<void>;
  switchLine(lineJson: string): Promise<void>;
  applyGlobalMode(global: boolean): Promise<void>;
  applyTunMode(tun: boolean): Promise<void>;
}

export interface ConnectionOrchestrator extends ConnectionActions {
  getState(): ConnectionState;
  /** The engine run the REST calls and the traffic stream go to. */
  engineEndpoint(): EngineEndpoint;
  /** Back to the initial state (used after a reinstall wiped the settings). */
  reset(): void;
  /** Releases the proxy and stops the engine, in turn with other engine changes. */
  stopEngineAndProxy(): Promise<void>;
  /**
   * What the host tells of the machine. After a wake or a network change an established connection
   * is checked and repaired: reconnected in plain mode, ended cleanly in TUN mode. Resolves once
   * the check and any repair are done.
   */
  handleMachineEvent(event: MachineEvent): Promise<void>;
}

/**
 * Creates the orchestrator. `setState` receives every change (the observable store applies it);
 * `getState` reads the current state back.
 */
export function createConnectionOrchestrator(
  deps: ConnectionDeps,
  setState: (patch: Partial<ConnectionState>) => void,
  getState: () => ConnectionState,
): ConnectionOrchestrator {
  const gate = new EngineGate();
  let generation = 0;
  let machine = initialMachineCondition;
  let checkRunning = false;
  let checkAgain = false;
  let endpoint: EngineEndpoint = { port: DEFAULT_CLASH_API_PORT, secret: "" };

  function context(isCurrent: () => boolean): FlowContext {
    return {
      deps,
      gate,
      ensureCurrent: () => {
        if (!isCurrent()) throw new SupersededError();
      },
      endpoint: () => endpoint,
      setEndpoint: (e) => {
        endpoint = e;
      },
    };
  }

  function takeGeneration(): () => boolean {
    const mine = ++generation;
    return () => generation === mine;
  }

  /** The mode and TUN switches take no generation, but a newer action still supersedes them. */
  function watchGeneration(): () => boolean {
    const seen = generation;
    return () => generation === seen;
  }

  async function freshBody(token: string, noTokenMessage: string): Promise<string> {
    const last = getState().lastSubscribeBody;
    if (last !== null && last.trim() !== "") return last;
    if (token.trim() === "") throw new Error(noTokenMessage);
    return deps.fetchSubscribe(token);
  }

  /**
   * Whether a failed switch left no engine running (a start stops the running engine first): then
   * the system proxy that still points at it is released too, and true is the answer. A status
   * that cannot be read counts as an engine still running; nothing is done for an action that a
   * newer one has superseded.
   */
  async function releaseIfStopped(ctx: FlowContext, isCurrent: () => boolean): Promise<boolean> {
    const running = await deps.host.singboxStatus().then(
      (status) => status.running,
      () => true,
    );
    if (running || !isCurrent()) return false;
    await stopEngineAndProxy(ctx).catch(() => undefined);
    return isCurrent();
  }

  /**
   * The engine restart of a mode or TUN switch, with the switched flag in `modes` and the stored
   * values for the rest. A failure sets the persisted flag back and is passed on; with
   * `releaseWhenStopped`, a failure that left no engine running also ends the connection.
   */
  async function restartForSwitch(
    ctx: FlowContext,
    isCurrent: () => boolean,
    options: {
      modes: { clashGlobal?: boolean; tunMode?: boolean };
      noTokenMessage: string;
      failedMessage: string;
      restoreFlag: () => Promise<void>;
      releaseWhenStopped?: boolean;
    },
  ): Promise<void> {
    try {
      setState({ connecting: true, errorMessage: null, phase: "fetchSubscribe" });
      const values = deps.session.values();
      const body = await freshBody(values.clientToken, options.noTokenMessage);
      setState({ phase: "migrateConfig" });
      await restartWithSubscription(
        ctx,
        body,
        values.selectedLineJson,
        options.modes.clashGlobal ?? values.clashGlobal,
        options.modes.tunMode ?? values.tunMode,
      );
      if (!isCurrent()) return;
      setState({
        connecting: false,
        running: true,
        phase: "connected",
        errorMessage: null,
        lastSubscribeBody: body,
      });
    } catch (error) {
      if (!isCurrent()) return;
      // The action's own failure is what is passed on, even when the flag cannot be set back.
      await options.restoreFlag().catch(() => undefined);
      const message = messageOr(error, options.failedMessage);
      const ended = options.releaseWhenStopped === true && (await releaseIfStopped(ctx, isCurrent));
      if (!isCurrent()) return;
      setState({
        connecting: false,
        phase: "error",
        errorMessage: message,
        ...(ended ? { running: false } : {}),
      });
      throw asError(error, message);
    }
  }

  /** The reconnect of a plain-mode connection whose check failed: a connect with the same line and
   * modes from the body the engine ran with. Its failure ends as a failed connect does, with its
   * text, and never leaves the proxy pointing at an engine that is not there. */
  async function reconnect(): Promise<void> {
    const isCurrent = takeGeneration();
    const ctx = context(isCurrent);
    const values = deps.session.values();
    const known = getState().lastSubscribeBody;
    setState({ running: false, connecting: true, errorMessage: null, phase: "fetchSubscribe" });
    try {
      const body = await connectFlow(
        ctx,
        values.clientToken,
        values.selectedLineJson,
        values.clashGlobal,
        values.tunMode,
        (phase) => {
          if (isCurrent()) setState({ phase });
        },
        known,
      );
      if (!isCurrent()) return;
      setState({ running: true, connecting: false, phase: "connected", lastSubscribeBody: body });
    } catch (error) {
      if (!isCurrent()) return;
      await stopEngineAndProxy(ctx).catch(() => undefined);
      if (!isCurrent()) return;
      setState({
        running: false,
        connecting: false,
        phase: "error",
        errorMessage: messageOr(error, CONNECT_FAILED_MESSAGE),
        lastSubscribeBody: null,
      });
    }
  }

  /** A TUN connection whose check failed ends through the guard: the machine is never left routed
   * into a dead tunnel, and no administrator prompt appears unasked. */
  async function endTunConnection(): Promise<void> {
    const isCurrent = takeGeneration();
    await stopEngineAndProxy(context(isCurrent)).catch((error: unknown) => {
      deps.log?.("warn", `stopping the TUN engine after a failed check: ${String(error)}`);
    });
    if (!isCurrent()) return;
    deps.markSubscribeStale();
    setState({
      running: false,
      connecting: false,
      phase: "error",
      errorMessage: TUN_CHECK_FAILED_MESSAGE,
      lastSubscribeBody: null,
    });
  }

  async function checkOnce(reason: string): Promise<void> {
    const isCurrent = watchGeneration();
    const wanted = () => isCurrent() && establishedForCheck(getState());
    if (!wanted()) return;
    const values = deps.session.values();
    const engineRunning = await deps.host.singboxStatus().then(
      (status) => status.running,
      () => true, // the host did not answer: nothing is known to be wrong
    );
    const carries =
      engineRunning &&
      (await lineCarriesTraffic({
        selectedLineJson: values.selectedLineJson,
        clientToken: values.clientToken,
        subscribeBody: getState().lastSubscribeBody,
        fetchSubscribe: (token) => deps.fetchSubscribe(token),
        rest: deps.rest(endpoint),
        sleep: (ms) => deps.clock.sleep(ms),
        stillWanted: wanted,
      }));
    if (!wanted()) return;
    const outcome = decideRepair({
      tunMode: values.tunMode,
      engineRunning,
      lineCarriesTraffic: carries,
      online: machine.online,
    });
    deps.log?.(
      "info",
      `connection check after ${reason}: engine ${engineRunning ? "running" : "gone"}, line ${carries ? "carries traffic" : "carries nothing"}, ${outcome}`,
    );
    if (outcome === "reconnect") await reconnect();
    else if (outcome === "end") await endTunConnection();
  }

  /** One check at a time; an event during a check asks for one more after it. */
  async function runCheck(reason: string): Promise<void> {
    if (checkRunning) {
      checkAgain = true;
      return;
    }
    checkRunning = true;
    try {
      let why = reason;
      do {
        checkAgain = false;
        await checkOnce(why);
        why = "a later event";
      } while (checkAgain);
    } finally {
      checkRunning = false;
    }
  }

  const orchestrator: ConnectionOrchestrator = {
    getState,
    engineEndpoint: () => endpoint,

    async refreshStatus() {
      const isCurrent = watchGeneration();
      const before = getState();
      const status = await deps.host.singboxStatus();
      const now = getState();
      // An engine that ended under an established connection (killed, crashed): the proxy that
      // still points at it is released and the connection ends with the host's reason.
      const lost = before.running && now.running && !now.connecting && !status.running;
      if (!lost || !isCurrent()) {
        setState({ running: status.running });
        return;
      }
      await stopEngineAndProxy(context(isCurrent)).catch(() => undefined);
      if (!isCurrent() || getState().connecting) return;
      const reason = status.lastError?.trim() ? status.lastError : ENGINE_LOST_MESSAGE;
      setState({
        running: false,
        connecting: false,
        phase: "error",
        errorMessage: reason,
        lastSubscribeBody: null,
      });
    },

    async connect() {
      const isCurrent = takeGeneration();
      const values = deps.session.values();
      setState({ connecting: true, errorMessage: null, phase: "fetchSubscribe" });
      try {
        const body = await connectFlow(
          context(isCurrent),
          values.clientToken,
          values.selectedLineJson,
          values.clashGlobal,
          values.tunMode,
          (phase) => {
            if (isCurrent()) setState({ phase });
          },
        );
        if (!isCurrent()) return;
        deps.markSubscribeStale();
        setState({ running: true, connecting: false, phase: "connected", lastSubscribeBody: body });
      } catch (error) {
        if (!isCurrent()) return;
        const message = messageOr(error, CONNECT_FAILED_MESSAGE);
        setState({
          running: false,
          connecting: false,
          phase: "error",
          errorMessage: message,
          lastSubscribeBody: null,
        });
        throw asError(error, message);
      }
    },

    async disconnect() {
      const isCurrent = takeGeneration();
      try {
        await stopEngineAndProxy(context(isCurrent));
      } catch (error) {
        // A failing stop leaves the state as it is; a newer action's outcome is its own.
        if (!isCurrent()) return;
        throw error;
      }
      deps.markSubscribeStale();
      // The stop may have waited its turn behind engine changes; a connect or line switch that
      // started meanwhile is the newest action now, and only it writes the state.
      if (!isCurrent()) return;
      setState({
        running: false,
        connecting: false,
        phase: "idle",
        errorMessage: null,
        lastSubscribeBody: null,
      });
    },

    async switchLine(lineJson) {
      const isCurrent = takeGeneration();
      const ctx = context(isCurrent);
      const { running, connecting, lastSubscribeBody } = getState();
      const touchesEngine = running || connecting;
      if (running && lastSubscribeBody !== null && lastSubscribeBody.trim() !== "") {
        setState({ connecting: true, errorMessage: null, phase: "setClashMode" });
        let switched = false;
        try {
          await hotSwitchLine(ctx, lastSubscribeBody, lineJson);
          switched = true;
        } catch {
          if (!isCurrent()) return;
          // fall back to a restart
        }
        if (switched) {
          try {
            await deps.session.setSelectedLineJson(lineJson);
          } finally {
            // The engine runs the new line whether or not the selection could be saved; a
            // failed save is passed on.
            if (isCurrent()) setState({ connecting: false, phase: "connected", errorMessage: null });
          }
          return;
        }
      }
      if (touchesEngine) {
        setState({ running: false, connecting: true, errorMessage: null, phase: "migrateConfig" });
      }
      try {
        await deps.session.setSelectedLineJson(lineJson);
      } catch (error) {
        // Nothing has been stopped yet: the state goes back to the engine that still runs.
        if (touchesEngine && isCurrent()) {
          const message = messageOr(error, SWITCH_LINE_FAILED_MESSAGE);
          setState({ running, connecting: false, phase: "error", errorMessage: message });
        }
        throw error;
      }
      if (!touchesEngine) return;
      await stopEngineAndProxy(ctx);
      if (!isCurrent()) return;
      try {
        let body = lastSubscribeBody ?? "";
        if (body.trim() === "") {
          const token = deps.session.values().clientToken;
          if (token.trim() === "") throw new Error(NO_TOKEN_SWITCH_LINE_MESSAGE);
          setState({ phase: "fetchSubscribe" });
          body = await deps.fetchSubscribe(token);
        }
        if (!isCurrent()) return;
        const values = deps.session.values();
        await restartWithSubscription(ctx, body, lineJson, values.clashGlobal, values.tunMode);
        if (!isCurrent()) return;
        setState({
          running: true,
          connecting: false,
          phase: "connected",
          errorMessage: null,
          lastSubscribeBody: body,
        });
      } catch (error) {
        if (!isCurrent()) return;
        await stopEngineAndProxy(ctx).catch(() => undefined);
        const message = messageOr(error, SWITCH_LINE_FAILED_MESSAGE);
        setState({
          running: false,
          connecting: false,
          phase: "error",
          errorMessage: message,
          lastSubscribeBody: null,
        });
        throw asError(error, message);
      }
    },

    async applyGlobalMode(global) {
      if (!getState().running) return;
      const isCurrent = watchGeneration();
      const ctx = context(isCurrent);
      setState({ connecting: true, errorMessage: null, phase: "setClashMode" });
      try {
        await ensureClashMode(ctx, global);
        if (!isCurrent()) return;
        setState({ connecting: false, running: true, phase: "connected", errorMessage: null });
        return;
      } catch {
        if (!isCurrent()) return;
      }
      await restartForSwitch(ctx, isCurrent, {
        modes: { clashGlobal: global },
        noTokenMessage: NO_TOKEN_SWITCH_MODE_MESSAGE,
        failedMessage: SWITCH_MODE_FAILED_MESSAGE,
        restoreFlag: () => deps.session.setClashGlobal(!global),
      });
    },

    async applyTunMode(tun) {
      if (!getState().running) return;
      const isCurrent = watchGeneration();
      await restartForSwitch(context(isCurrent), isCurrent, {
        modes: { tunMode: tun },
        noTokenMessage: NO_TOKEN_SWITCH_TUN_MESSAGE,
        failedMessage: SWITCH_TUN_FAILED_MESSAGE,
        restoreFlag: () => deps.session.setTunMode(!tun),
        // A refused administrator prompt fails the start after the old engine was stopped: the
        // connection ends rather than claim to run with the proxy pointing at nothing.
        releaseWhenStopped: true,
      });
    },

    reset() {
      generation++;
      setState({ ...initialConnectionState });
    },

    async stopEngineAndProxy() {
      await stopEngineAndProxy(context(() => true));
    },

    async handleMachineEvent(event) {
      const action = actionFor(event, machine, checkRunning);
      machine = nextMachineCondition(machine, event);
      if (action === "check") await runCheck(event.kind);
      else if (action === "refresh") await orchestrator.refreshStatus().catch(() => undefined);
      else if (action === "notice") deps.notify?.(PROXY_GUARD_STOPPED_MESSAGE);
    },
  };
  return orchestrator;
}
