// Rules of the connection screen: the traffic card's figures and formats, speeds, what a press of
// the connect control does, the line card's accessible label, the engine's local inbounds, the
// bottom tab kept for the page session, and the timing of the small animations.
import type { SubscriptionInfo } from "../../account";
import type { BoardLine } from "../../core/lines";
import { lineMetaText, splitLeadingEmoji } from "../../core/lines";

const MB = 1024 ** 2;
const GB = 1024 ** 3;

/** A byte amount as number and unit: GB from one GB up (one decimal below 100, none from 100),
 * else MB with two decimals. */
export function formatBytesParts(bytes: number): { value: string; unit: "GB" | "MB" } {
  const safe = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (safe >= GB) {
    const gb = safe / GB;
    return { value: gb < 100 ? gb.toFixed(1) : gb.toFixed(0), unit: "GB" };
  }
  return { value: (safe / MB).toFixed(2), unit: "MB" };
}

/** A byte amount with a space between number and unit ("12.5 GB"). */
export function formatBytes(bytes: number): string {
  const { value, unit } = formatBytesParts(bytes);
  return `${value} ${unit}`;
}

const speedUnits = ["B/s", "kB/s", "MB/s", "GB/s"] as const;

/** A speed in bytes per second: divided by 1024 up to GB/s; whole bytes, otherwise two decimals
 * below 10, one below 100, none from 100; a space before the unit. */
export function formatSpeed(bytesPerSecond: number): string {
  let value = Number.isFinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  let unit = 0;
  while (value >= 1024 && unit < speedUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 ? 0 : value < 10 ? 2 : value < 100 ? 1 : 0;
  return `${value.toFixed(digits)} ${speedUnits[unit]}`;
}

export const ZERO_SPEED = formatSpeed(0);

/** One message of the engine's traffic stream, or null when it does not parse. */
export function parseTrafficMessage(data: unknown): { up: number; down: number } | null {
  if (typeof data !== "string") return null;
  let json: unknown;
  try {
    json = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof json !== "object" || json === null || Array.isArray(json)) return null;
  const { up, down } = json as { up?: unknown; down?: unknown };
  const read = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
  return { up: read(up), down: read(down) };
}

export interface TrafficFigures {
  /** The subscription record is there. */
  known: boolean;
  used: number;
  total: number;
  remaining: number;
  /** remaining / total in 0..1; 0 when the total is 0. */
  fraction: number;
  exhausted: boolean;
  expired: boolean;
  resettable: boolean;
}

export function trafficFigures(sub: SubscriptionInfo | undefined | null): TrafficFigures {
  if (!sub) {
    return {
      known: false,
      used: 0,
      total: 0,
      remaining: 0,
      fraction: 0,
      exhausted: false,
      expired: false,
      resettable: false,
    };
  }
  const used = sub.uploadBytes + sub.downloadBytes;
  const total = sub.transferEnableBytes;
  const remaining = Math.max(0, total - used);
  const fraction = total > 0 ? Math.min(1, Math.max(0, remaining / total)) : 0;
  return {
    known: true,
    used,
    total,
    remaining,
    fraction,
    exhausted: total > 0 && used >= total,
    expired: sub.expireDateLabel !== "" && !sub.isActive,
    resettable: sub.planId > 0 && sub.isActive && sub.resetPriceCents > 0,
  };
}

export const LOW_FRACTION = 0.2;

export function isLowFraction(fraction: number): boolean {
  return fraction < LOW_FRACTION;
}

/** "剩余 73%": the whole percent of the fraction, rounded down. */
export function remainingPercentText(fraction: number): string {
  return `剩余 ${Math.floor(fraction * 100 + 1e-9)}%`;
}

export function usedText(figures: TrafficFigures): string {
  return `已用 ${formatBytes(figures.used)} / ${formatBytes(figures.total)}`;
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/** Local date and time as YYYY-MM-DD HH:MM. */
export function formatDateTime(millis: number): string {
  const d = new Date(millis);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The traffic card's footer: the expiry in red when expired, else the next reset. */
export function trafficFooter(
  sub: Pick<SubscriptionInfo, "expireDateLabel" | "nextResetAtMillis">,
  expired: boolean,
): { text: string; alert: boolean } {
  if (expired) return { text: `已于 ${sub.expireDateLabel} 到期`, alert: true };
  if (sub.nextResetAtMillis > 0)
    return { text: `下次重置：${formatDateTime(sub.nextResetAtMillis)}`, alert: false };
  return { text: "下次重置 —", alert: false };
}

export interface RenewState {
  planId: number;
  periodKey: string | null;
}

/** The button above the figures: "续费" for an expired plan, else "重置流量" for exhausted traffic
 * that can be reset; null otherwise. */
export function trafficAction(
  sub: Pick<SubscriptionInfo, "planId"> | undefined | null,
  figures: TrafficFigures,
): { label: "续费" | "重置流量"; renew: RenewState } | null {
  if (!sub) return null;
  if (figures.expired && sub.planId > 0)
    return { label: "续费", renew: { planId: sub.planId, periodKey: null } };
  if (figures.exhausted && figures.resettable) {
    return { label: "重置流量", renew: { planId: sub.planId, periodKey: "reset_price" } };
  }
  return null;
}

export type ConnectPress = "ignore" | "disconnect" | "expired" | "exhausted" | "connect";

/** What a press of the connect control does. The plan checks use the cached record; while it is
 * not there they do not block. */
export function connectPress(state: {
  connecting: boolean;
  running: boolean;
  figures: TrafficFigures;
}): ConnectPress {
  if (state.connecting) return "ignore";
  if (state.running) return "disconnect";
  if (state.figures.known && state.figures.expired) return "expired";
  if (state.figures.known && state.figures.exhausted) return "exhausted";
  return "connect";
}

export const connectPressText = {
  disconnected: "VPN连接已关闭",
  connected: "VPN连接成功",
  expired: "套餐已到期，请续费",
  exhausted: "流量已耗尽，请重置流量或更换套餐",
} as const;

export type ConnectView = "disconnected" | "connecting" | "connected";

export function connectView(running: boolean, connecting: boolean): ConnectView {
  if (connecting) return "connecting";
  return running ? "connected" : "disconnected";
}

/** Label, accessible label and hint of the connect control. */
export function connectTexts(view: ConnectView): { label: string; ariaLabel: string; hint: string } {
  switch (view) {
    case "connecting":
      return { label: "连接中…", ariaLabel: "连接中…", hint: "点击建立加密通道，保护您的网络流量" };
    case "connected":
      return { label: "已连接", ariaLabel: "断开连接", hint: "点击可立即断开连接" };
    default:
      return { label: "连接", ariaLabel: "连接", hint: "点击建立加密通道，保护您的网络流量" };
  }
}

export type LineTestStatus = "testing" | "available" | "uncertain";

export function lineTestStatusText(status: LineTestStatus): string {
  switch (status) {
    case "testing":
      return "检测中…";
    case "available":
      return "可用";
    default:
      return "不确定可用";
  }
}

/** The display name of a line: the name without its leading symbol. */
export function lineDisplayName(line: Pick<BoardLine, "name">): string {
  return splitLeadingEmoji(line.name).displayName;
}

/** The accessible label of the line card. */
export function lineCardLabel(line: BoardLine | null, status: LineTestStatus | null): string {
  if (!line) return "当前线路，尚未选择，选择线路";
  const parts = [`当前线路，${lineDisplayName(line)}`];
  if (status) parts.push(`，URL 检测${lineTestStatusText(status)}`);
  const meta = lineMetaText(line);
  if (meta !== "") parts.push(`，${meta}`);
  parts.push(`，状态${line.isOnline ? "在线" : "离线"}`, "，选择线路");
  return parts.join("");
}

export interface LocalInbound {
  /** "SOCKS", "HTTP", "Mixed", "TUN" or the type as written. */
  label: string;
  /** The port, or "虚拟网卡" for a TUN inbound. */
  detail: string;
}

const inboundLabels: Record<string, string> = { socks: "SOCKS", http: "HTTP", mixed: "Mixed", tun: "TUN" };

/** The inbounds of an engine configuration text: each with a text type; a "tun" one as the
 * virtual interface, others only with a numeric port. Unreadable text gives none. */
export function localInbounds(configText: string): LocalInbound[] {
  let config: unknown;
  try {
    config = JSON.parse(configText);
  } catch {
    return [];
  }
  const inbounds = (config as { inbounds?: unknown } | null)?.inbounds;
  if (!Array.isArray(inbounds)) return [];
  const out: LocalInbound[] = [];
  for (const inbound of inbounds as unknown[]) {
    if (typeof inbound !== "object" || inbound === null) continue;
    const { type, listen_port: port } = inbound as { type?: unknown; listen_port?: unknown };
    if (typeof type !== "string") continue;
    const label = inboundLabels[type] ?? type;
    if (type === "tun") out.push({ label, detail: "虚拟网卡" });
    else if (typeof port === "number" && Number.isFinite(port)) out.push({ label, detail: String(port) });
  }
  return out;
}

export type HomeTabIndex = 0 | 1;

export const TAB_STORAGE_KEY = "index-bottom-tab";

/** The tab to show: the navigation state's `tab` when it names one, else the stored one. */
export function initialTab(navigationState: unknown, stored: string | null): HomeTabIndex {
  const tab = (navigationState as { tab?: unknown } | null)?.tab;
  if (tab === "profile") return 1;
  if (tab === "home") return 0;
  return stored === "1" ? 1 : 0;
}

/** The connect control's sweep: first after 3 s, then 800 ms plus 2500 to 5500 ms, at an angle
 * between -50° and -16°. `random` is a number in [0, 1). */
export const FIRST_SWEEP_MS = 3000;

export function nextSweepDelayMs(random: number): number {
  return 800 + 2500 + Math.floor(random * 3000);
}

export function sweepAngleDeg(random: number): number {
  return -50 + random * 34;
}

/** The marquee's duration in seconds for a line scrolling by this many pixels (plus the gap). */
export const MARQUEE_GAP_PX = 48;

export function marqueeSeconds(scrollPx: number): number {
  return Math.max(8, scrollPx / 40);
}
