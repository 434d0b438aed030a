// Rules of the line list: error texts, region tabs and their order, the rows' texts, which lines
// are IPv6-only, the empty states, and the wait for a connection action to finish.
import type { OrderSummary, SubscriptionInfo, UserPlan } from "../../account";
import { currentPeriod } from "../../components/payment/currentPeriod";
import { planPeriods } from "../../components/payment/periods";
import type { LineTestResult } from "../../core/latency";
import {
  isConfigurationForm,
  isIpv6Literal,
  lineMetaText,
  lineRegionCode,
  parseBody,
  resolveLine,
  resolveLineEndpoint,
  splitLeadingEmoji,
  type BoardLine,
} from "../../core/lines";
import { networkErrorText, readableErrorText } from "../../services/errorText";

/** The text shown for a failure: the error's own message when it reads as meant for the user
 * (Chinese service texts), else the fallback (addresses, transport and HTTP texts, technical
 * English). A value that is not an error gives the fallback. */
export function friendlyErrorText(error: unknown, fallback: string = networkErrorText): string {
  return readableErrorText(error, fallback);
}

/** The value of the "全部" tab (no tag is empty). */
export const ALL_TAB = "";

/** "全部" and every distinct tag, in plain code-unit order. */
export function lineTabs(lines: readonly BoardLine[]): { value: string; label: string }[] {
  const tags = [...new Set(lines.flatMap((line) => line.tags))].sort();
  return [{ value: ALL_TAB, label: "全部" }, ...tags.map((tag) => ({ value: tag, label: tag }))];
}

/** The tag filter after a load: kept only while some line still carries it. */
export function keptTag(lines: readonly BoardLine[], tag: string): string {
  return tag !== ALL_TAB && lines.some((line) => line.tags.includes(tag)) ? tag : ALL_TAB;
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The lines of a tab: all in the service's order, or a tag's lines sorted by region code, type
 * (ignoring case), name, then id. */
export function linesOfTab(lines: readonly BoardLine[], tag: string): BoardLine[] {
  if (tag === ALL_TAB) return [...lines];
  return lines
    .filter((line) => line.tags.includes(tag))
    .sort(
      (a, b) =>
        lineRegionCode(a.name, a.tags).localeCompare(lineRegionCode(b.name, b.tags)) ||
        compareCodeUnits(a.type.toLowerCase(), b.type.toLowerCase()) ||
        a.name.localeCompare(b.name) ||
        a.id - b.id,
    );
}

export function rowDisplayName(line: Pick<BoardLine, "name">): string {
  return splitLeadingEmoji(line.name).displayName || "—";
}

/** The row's accessible label. */
export function rowLabel(
  line: BoardLine,
  options: {
    selected: boolean;
    warnNoIpv6: boolean;
    /** The line test's result, or "testing" while the test runs without one. */
    result?: LineTestResult | "testing";
  },
): string {
  // A row is one button: what its result slot shows is read only through its name.
  const result =
    options.result === undefined
      ? []
      : [options.result === "testing" ? "正在检测线路延迟" : resultText(options.result)];
  return [
    rowDisplayName(line),
    lineMetaText(line),
    line.isOnline ? "在线" : "离线",
    ...result,
    ...(options.warnNoIpv6 ? ["当前网络没有 IPv6，仍可选择"] : []),
    options.selected ? "目前选中的线路" : "未选中",
  ]
    .filter((part) => part !== "")
    .join("，");
}

/** The result slot's text: "可用" for a delay, "不确定可用" for anything else. */
export function resultText(result: LineTestResult): string {
  return typeof result === "number" ? "可用" : "不确定可用";
}

/** Ids of the lines whose first hop is an IPv6 literal in a subscription of configuration form;
 * a configuration that does not parse throws the parser's error. */
export function ipv6LineIds(lines: readonly BoardLine[], body: string): Set<number> {
  const ids = new Set<number>();
  if (!isConfigurationForm(body)) return ids;
  const parsed = parseBody(body);
  for (const line of lines) {
    let match;
    try {
      match = resolveLine(line, parsed);
    } catch {
      continue;
    }
    if (!("singBoxOutbound" in match)) continue;
    const endpoint = resolveLineEndpoint(match.singBoxOutbound, parsed.config);
    if (endpoint && isIpv6Literal(endpoint.host)) ids.add(line.id);
  }
  return ids;
}

export type EmptyState =
  | { kind: "loading" }
  | { kind: "none" }
  | { kind: "buy" }
  | { kind: "renew"; planId: number; periodKey: string | null }
  | { kind: "choose" };

/** What an empty list shows (without an error). */
export function emptyState(input: {
  linesLoading: boolean;
  sub: SubscriptionInfo | undefined;
  subLoading: boolean;
  plans: readonly UserPlan[] | undefined;
  plansLoading: boolean;
  orders: readonly OrderSummary[] | undefined;
}): EmptyState {
  const { sub } = input;
  if (input.linesLoading || input.subLoading) return { kind: "loading" };
  if (sub && !sub.isActive && sub.planId > 0 && input.plansLoading) return { kind: "loading" };
  if (!sub || sub.isActive) return { kind: "none" };
  if (!(sub.planId > 0)) return { kind: "buy" };
  const plan = input.plans?.find((p) => p.id === sub.planId);
  if (plan && planPeriods(plan).length > 0) {
    return { kind: "renew", planId: sub.planId, periodKey: currentPeriod(input.orders ?? [], sub.planId) };
  }
  return { kind: "choose" };
}

export const WAIT_CONNECTING_POLL_MS = 100;
export const WAIT_CONNECTING_LIMIT_MS = 35_000;
export const WAIT_CONNECTING_TIMEOUT_TEXT = "等待 VPN 连接状态超时";

/** Waits while a connection action is in progress, checking every 100 ms; fails after 35 s. */
export async function waitWhileConnecting(
  isConnecting: () => boolean,
  clock: { now: () => number; sleep: (ms: number) => Promise<void> },
): Promise<void> {
  const deadline = clock.now() + WAIT_CONNECTING_LIMIT_MS;
  while (isConnecting()) {
    if (clock.now() >= deadline) throw new Error(WAIT_CONNECTING_TIMEOUT_TEXT);
    await clock.sleep(WAIT_CONNECTING_POLL_MS);
  }
}
