// The steps of connecting, switching and stopping, shared by the actions.
import { buildEngineConfig, NO_LINE_SELECTED_MESSAGE } from "../config/buildEngineConfig";
import { clashApiPort } from "../config/clashApi";
import { LOOPBACK, MIXED_PORT, SELECTOR_TAG } from "../config/constants";
import { parseSelectedLine } from "../lines/boardLine";
import { engineNameMatch } from "../lines/names";
import { resolveOutboundTag } from "../lines/resolveLine";
import { REST_CALL_LIMIT_MS } from "./engineRest";
import type { EngineGate } from "./gate";
import type { ConnectionDeps, ConnectionPhase, EngineEndpoint, EngineRest, RestAnswer } from "./types";

export const START_DEADLINE_MS = 30_000;
export const STATUS_POLL_MS = 200;
export const REST_DEADLINE_MS = 10_000;
export const MODE_SETTLE_MS = 150;
export const RETRY_WAIT_MS = 300;

/** The mixed inbound the system proxy points at. */
export const MIXED_PROXY_SERVER = `${LOOPBACK}:${MIXED_PORT}`;

export const NO_TOKEN_CONNECT_MESSAGE = "未保存 client token，无法请求 subscribe";
export const CONNECT_TIMEOUT_MESSAGE = "连接超时";
export const RESTART_TIMEOUT_MESSAGE = "切换模式超时";
export const NOT_RUNNING_MESSAGE = "sing-box 未运行，无法热切换";
export const REST_UNAVAILABLE_MESSAGE = "Clash API 不可用";
export const HOT_SWITCH_NO_EFFECT_MESSAGE = "线路热切换未生效";

export function clashModeFailureMessage(mode: "Global" | "Rule"): string {
  return `切换代理模式为 ${mode} 失败，请断开后重连`;
}

/** What a flow runs with: the outside world, the gate, and a check that its action is still current. */
export interface FlowContext {
  deps: ConnectionDeps;
  gate: EngineGate;
  /** Throws when a newer action has taken over. */
  ensureCurrent(): void;
  /** The engine run the REST calls go to. */
  endpoint(): EngineEndpoint;
  /** Records the engine run that a start begins. */
  setEndpoint(endpoint: EngineEndpoint): void;
}

type PhaseReport = (phase: ConnectionPhase) => void;

function rest(ctx: FlowContext): EngineRest {
  return ctx.deps.rest(ctx.endpoint());
}

/** A REST call of a step with a deadline: its own time limit, cut to what is left of the step's
 * budget, so a silent engine cannot stretch the step past it. */
function restWithin(
  ctx: FlowContext,
  deadline: number,
  method: "GET" | "PATCH" | "PUT",
  path: string,
  body?: unknown,
): Promise<RestAnswer> {
  const left = deadline - ctx.deps.clock.now();
  const timeoutMs = Math.max(1, Math.min(REST_CALL_LIMIT_MS, left));
  return rest(ctx).request(method, path, body, { timeoutMs });
}

function managesSystemProxy(ctx: FlowContext): boolean {
  const p = ctx.deps.platform();
  return p === "macos" || p === "linux" || p === "windows";
}

/** A change of the engine or proxy: waits its turn, then runs only while the action is current. */
function engineStep<T>(ctx: FlowContext, step: () => Promise<T>): Promise<T> {
  return ctx.gate.run(async () => {
    ctx.ensureCurrent();
    return step();
  });
}

function lineOrFail(lineJson: string) {
  const line = parseSelectedLine(lineJson);
  if (line === null) throw new Error(NO_LINE_SELECTED_MESSAGE);
  return line;
}

export async function setSystemProxyForMode(ctx: FlowContext, tunMode: boolean): Promise<void> {
  if (!managesSystemProxy(ctx)) return;
  if (tunMode) {
    await engineStep(ctx, () => ctx.deps.host.clearSystemProxy()).catch((e: unknown) => {
      if (e instanceof Error && e.name === "SupersededError") throw e;
    });
    return;
  }
  await engineStep(ctx, () => ctx.deps.host.setSystemProxy(MIXED_PROXY_SERVER));
}

/** Releases the proxy (failure ignored), then stops the engine (failure passed on). Runs in its
 * turn after any engine change still in progress. */
export async function stopEngineAndProxy(ctx: FlowContext): Promise<void> {
  await ctx.gate.run(async () => {
    if (managesSystemProxy(ctx)) {
      await ctx.deps.host.clearSystemProxy().catch(() => undefined);
    }
    await ctx.deps.host.stopSingbox();
  });
}

/** The clean-up after an engine that did not come up in time. The timeout is what the user is
 * told; a stop that fails as well only goes to the log. */
async function stopAfterStartTimeout(ctx: FlowContext): Promise<void> {
  ctx.ensureCurrent();
  try {
    await stopEngineAndProxy(ctx);
  } catch (error) {
    ctx.deps.log?.("warn", `engine stop after a start timeout failed: ${errorText(error)}`);
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function prepareAndStartEngine(
  ctx: FlowContext,
  body: string,
  lineJson: string,
  clashGlobal: boolean,
  tunMode: boolean,
  onPhase?: PhaseReport,
): Promise<void> {
  lineOrFail(lineJson);
  const endpoint: EngineEndpoint = {
    port: clashApiPort(tunMode, ctx.deps.platform()),
    secret: ctx.deps.generateSecret(),
  };
  onPhase?.("migrateConfig");
  const configJson = buildEngineConfig({
    subscriptionBody: body,
    selectedLineJson: lineJson,
    clashGlobal,
    tunMode,
    directList: ctx.deps.directList(),
    clashApiSecret: endpoint.secret,
    platform: ctx.deps.platform(),
  });
  onPhase?.("writeConfig");
  await engineStep(ctx, () => ctx.deps.host.writeSingboxConfig(configJson));
  onPhase?.("startSidecar");
  await engineStep(ctx, () => {
    ctx.setEndpoint(endpoint);
    return ctx.deps.host.startSingbox(tunMode);
  });
  await setSystemProxyForMode(ctx, tunMode);
}

/** True once the host reports the engine running, false when the deadline passes first. A
 * superseded action stops waiting (and stops retrying the REST calls below) at once. */
export async function waitForEngineRunning(ctx: FlowContext, deadline: number): Promise<boolean> {
  const { host, clock } = ctx.deps;
  while (clock.now() < deadline) {
    ctx.ensureCurrent();
    const status = await host.singboxStatus();
    if (status.running) return true;
    await clock.sleep(STATUS_POLL_MS);
  }
  return false;
}

function modeOf(json: unknown): string | null {
  if (json && typeof json === "object" && "mode" in json) {
    const mode = json.mode;
    return typeof mode === "string" ? mode : null;
  }
  return null;
}

function sameMode(a: string | null, b: string): boolean {
  return a !== null && a.toLowerCase() === b.toLowerCase();
}

export async function ensureClashMode(ctx: FlowContext, clashGlobal: boolean): Promise<void> {
  const wanted = clashGlobal ? "Global" : "Rule";
  const { clock } = ctx.deps;
  const deadline = clock.now() + REST_DEADLINE_MS;
  while (clock.now() < deadline) {
    ctx.ensureCurrent();
    try {
      const current = await restWithin(ctx, deadline, "GET", "/configs");
      if (current.ok && sameMode(modeOf(current.json), wanted)) return;
      const changed = await restWithin(ctx, deadline, "PATCH", "/configs", { mode: wanted });
      if (changed.ok) {
        await clock.sleep(MODE_SETTLE_MS);
        const after = await restWithin(ctx, deadline, "GET", "/configs");
        if (after.ok && sameMode(modeOf(after.json), wanted)) return;
      }
    } catch {
      // the engine may not answer yet
    }
    await clock.sleep(RETRY_WAIT_MS);
  }
  throw new Error(clashModeFailureMessage(wanted));
}

interface SelectorEntry {
  all: string[];
  now: string | null;
}

function selectorEntry(json: unknown): SelectorEntry | null {
  if (!json || typeof json !== "object") return null;
  const proxies = (json as { proxies?: unknown }).proxies;
  const entry =
    proxies && typeof proxies === "object" ? (proxies as Record<string, unknown>)[SELECTOR_TAG] : null;
  if (!entry || typeof entry !== "object") return null;
  const { all, now } = entry as { all?: unknown; now?: unknown };
  return {
    all: Array.isArray(all) ? all.filter((n): n is string => typeof n === "string") : [],
    now: typeof now === "string" ? now : null,
  };
}

function selectorPath(): string {
  return `/proxies/${encodeURIComponent(SELECTOR_TAG)}`;
}

/** Makes the selector hold the tag; gives up silently after the deadline. */
export async function ensureSelectorMember(ctx: FlowContext, tag: string): Promise<void> {
  const { clock } = ctx.deps;
  const deadline = clock.now() + REST_DEADLINE_MS;
  while (clock.now() < deadline) {
    ctx.ensureCurrent();
    try {
      const answer = await restWithin(ctx, deadline, "GET", "/proxies");
      const entry = answer.ok ? selectorEntry(answer.json) : null;
      if (entry) {
        const wanted = entry.all.find((name) => engineNameMatch(name, tag)) ?? tag;
        if (entry.now !== null && entry.now !== "" && engineNameMatch(entry.now, wanted)) return;
        const put = await restWithin(ctx, deadline, "PUT", selectorPath(), { name: wanted });
        if (put.ok) return;
      }
    } catch {
      // a failed attempt
    }
    await clock.sleep(RETRY_WAIT_MS);
  }
}

export async function hotSwitchLine(ctx: FlowContext, body: string, lineJson: string): Promise<void> {
  const line = lineOrFail(lineJson);
  const status = await ctx.deps.host.singboxStatus();
  if (!status.running) throw new Error(NOT_RUNNING_MESSAGE);
  const tag = resolveOutboundTag(line, body);
  await ensureSelectorMember(ctx, tag);
  const answer = await rest(ctx).request("GET", selectorPath());
  if (!answer.ok) throw new Error(REST_UNAVAILABLE_MESSAGE);
  const now = answer.json && typeof answer.json === "object" ? (answer.json as { now?: unknown }).now : null;
  if (typeof now !== "string" || now === "" || !engineNameMatch(now, tag)) {
    throw new Error(HOT_SWITCH_NO_EFFECT_MESSAGE);
  }
}

export async function restartWithSubscription(
  ctx: FlowContext,
  body: string,
  lineJson: string,
  clashGlobal: boolean,
  tunMode: boolean,
): Promise<void> {
  const line = lineOrFail(lineJson);
  const tag = resolveOutboundTag(line, body);
  await prepareAndStartEngine(ctx, body, lineJson, clashGlobal, tunMode);
  const deadline = ctx.deps.clock.now() + START_DEADLINE_MS;
  if (!(await waitForEngineRunning(ctx, deadline))) {
    await stopAfterStartTimeout(ctx);
    throw new Error(RESTART_TIMEOUT_MESSAGE);
  }
  await ensureClashMode(ctx, clashGlobal);
  await ensureSelectorMember(ctx, tag);
}

/**
 * The whole connect; gives the subscription body the engine runs with. With a `knownBody` (a
 * reconnect of a connection that was running) the subscription is not fetched again: the account
 * service need not answer for the line to come back.
 */
export async function connectFlow(
  ctx: FlowContext,
  clientToken: string,
  lineJson: string,
  clashGlobal: boolean,
  tunMode: boolean,
  onPhase: PhaseReport,
  knownBody: string | null = null,
): Promise<string> {
  const { deps } = ctx;
  const deadline = deps.clock.now() + START_DEADLINE_MS;
  const line = lineOrFail(lineJson);
  if (clientToken.trim() === "") throw new Error(NO_TOKEN_CONNECT_MESSAGE);
  onPhase("fetchSubscribe");
  const body =
    knownBody !== null && knownBody.trim() !== "" ? knownBody : await deps.fetchSubscribe(clientToken);
  const tag = resolveOutboundTag(line, body);
  await prepareAndStartEngine(ctx, body, lineJson, clashGlobal, tunMode, onPhase);
  if (!(await waitForEngineRunning(ctx, deadline))) {
    await stopAfterStartTimeout(ctx);
    throw new Error(CONNECT_TIMEOUT_MESSAGE);
  }
  onPhase("setClashMode");
  await ensureClashMode(ctx, clashGlobal);
  await ensureSelectorMember(ctx, tag);
  onPhase("urlTest");
  onPhase("connected");
  return body;
}
