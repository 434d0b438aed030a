// What the connection does when the machine moves under it: the host tells of
// sleep, wake, network changes, an engine that ended by itself and a proxy
// guard that gave up; after a wake or a network change the established
// connection is checked (the engine's status, then the URL test of the selected
// line, as the connection screen runs it) and repaired. The decisions are the
// small functions here; the orchestrator carries them out.
import { parseSelectedLine } from "../lines/boardLine";
import { urlTestLines } from "../latency/lineTests";
import type { ConnectionState, EngineRest } from "./types";

/** What the host tells the page about the machine (`wait_host_events`). */
export type MachineEvent =
  | { kind: "sleep" }
  | { kind: "wake" }
  | { kind: "network"; online: boolean | null }
  | { kind: "engineStopped" }
  | { kind: "proxyGuardStopped" };

/** The machine as its events tell it. */
export interface MachineCondition {
  /** Between a sleep and the next wake. */
  asleep: boolean;
  /** Whether the machine has a network, as the last network event said (null: never said). */
  online: boolean | null;
}

export const initialMachineCondition: MachineCondition = { asleep: false, online: null };

export function nextMachineCondition(before: MachineCondition, event: MachineEvent): MachineCondition {
  switch (event.kind) {
    case "sleep":
      return { ...before, asleep: true };
    case "wake":
      return { ...before, asleep: false };
    case "network":
      return { ...before, online: event.online ?? before.online };
    default:
      return before;
  }
}

/**
 * What an event asks of the connection: a check (after a wake or a network change), the status
 * refresh that ends a connection whose engine is gone (not while asleep, nor while a check runs:
 * the check after the wake sees it and reconnects), a notice, or nothing.
 */
export type EventAction = "check" | "refresh" | "notice" | "none";

export function actionFor(event: MachineEvent, before: MachineCondition, checkRunning: boolean): EventAction {
  switch (event.kind) {
    case "wake":
    case "network":
      return "check";
    case "engineStopped":
      if (before.asleep) return "none";
      return checkRunning ? "check" : "refresh";
    case "proxyGuardStopped":
      return "notice";
    default:
      return "none";
  }
}

/** A check makes sense only for an established connection (not while an action runs). */
export function establishedForCheck(state: ConnectionState): boolean {
  return state.running && !state.connecting;
}

/** What a check found. */
export interface CheckFindings {
  tunMode: boolean;
  engineRunning: boolean;
  /** The selected line carried the URL test within the attempts. */
  lineCarriesTraffic: boolean;
  online: boolean | null;
}

/**
 * keep: nothing to repair. reconnect (plain mode): the engine is gone, or the line carried
 * nothing while the network is up. end (TUN mode, where a reconnect needs the administrator
 * prompt): the connection ends cleanly through the guard. wait: the line carried nothing but the
 * network is down, so a reconnect could not help; the next network change checks again.
 */
export type RepairOutcome = "keep" | "reconnect" | "end" | "wait";

export function decideRepair(f: CheckFindings): RepairOutcome {
  if (f.engineRunning && f.lineCarriesTraffic) return "keep";
  if (f.engineRunning && f.online === false) return "wait";
  return f.tunMode ? "end" : "reconnect";
}

/** Attempts of the line's URL test in one check, the wait between them and each one's limit. */
export const CHECK_ATTEMPTS = 3;
export const CHECK_RETRY_MS = 600;
export const CHECK_TIMEOUT_MS = 5000;

/** A TUN connection whose check failed has ended. */
export const TUN_CHECK_FAILED_MESSAGE = "网络环境已变化，TUN 模式连接已断开，请重新连接";
/** The proxy guard gave up: another program keeps pointing the system proxy elsewhere. */
export const PROXY_GUARD_STOPPED_MESSAGE = "系统代理被其他程序反复修改，已停止自动恢复";

export interface LineCheck {
  selectedLineJson: string;
  clientToken: string;
  /** The body the running engine was built from; the account is asked only without one. */
  subscribeBody: string | null;
  fetchSubscribe(clientToken: string): Promise<string>;
  rest: EngineRest;
  sleep(ms: number): Promise<void>;
  /** False once the check should stop (a newer action, the connection no longer established). */
  stillWanted(): boolean;
}

/**
 * Whether the selected line carries traffic through the running engine: up to CHECK_ATTEMPTS URL
 * tests, CHECK_RETRY_MS apart. A check that is no longer wanted, or a line that cannot be read,
 * counts as carrying (nothing is repaired on its account).
 */
export async function lineCarriesTraffic(check: LineCheck): Promise<boolean> {
  const line = parseSelectedLine(check.selectedLineJson);
  if (line === null) return true;
  const body = check.subscribeBody;
  for (let attempt = 0; attempt < CHECK_ATTEMPTS; attempt += 1) {
    if (attempt > 0) await check.sleep(CHECK_RETRY_MS);
    if (!check.stillWanted()) return true;
    try {
      const results = await urlTestLines({
        lines: [line],
        clientToken: check.clientToken,
        fetchSubscribe: (token) =>
          body !== null && body.trim() !== "" ? Promise.resolve(body) : check.fetchSubscribe(token),
        rest: check.rest,
        timeoutMs: CHECK_TIMEOUT_MS,
        concurrency: 1,
      });
      if (typeof results.get(line.id) === "number") return true;
    } catch {
      // the engine's interface did not answer: a failed attempt
    }
  }
  return false;
}
