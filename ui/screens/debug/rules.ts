// Rules of the endpoint diagnostics: the hidden unlock gesture and code attempts, the rows of the
// endpoint card, and how the engine configuration is shown.
import type { ApiEndpointSnapshot } from "../../account";

export const unlockTapWindowMs = 3000;
export const unlockTaps = 3;
export const maxCodeAttempts = 3;

export interface TapCounter {
  count: number;
  lastTapAt: number | null;
}

export const noTaps: TapCounter = { count: 0, lastTapAt: null };

/**
 * Counts a tap on the avatar. More than 3000 ms since the previous tap starts the count again.
 * From the third tap on, when no check runs, the count resets and the caller starts the check.
 */
export function registerTap(
  counter: TapCounter,
  now: number,
  checkRunning: boolean,
): { counter: TapCounter; startCheck: boolean } {
  const fresh = counter.lastTapAt === null || now - counter.lastTapAt > unlockTapWindowMs;
  const count = (fresh ? 0 : counter.count) + 1;
  if (count >= unlockTaps && !checkRunning) {
    return { counter: noTaps, startCheck: true };
  }
  return { counter: { count, lastTapAt: now }, startCheck: false };
}

export interface CodeEntry {
  code: string;
  failedAttempts: number;
}

export type CodeOutcome = "unlocked" | "retry" | "closed";

/** One "确定": the right code unlocks; a wrong one counts, and the third wrong one closes the dialog. */
export function submitCode(
  entry: CodeEntry,
  isAccessCode: (input: string) => boolean,
): { outcome: CodeOutcome; entry: CodeEntry } {
  if (isAccessCode(entry.code)) {
    return { outcome: "unlocked", entry: { code: "", failedAttempts: 0 } };
  }
  const failedAttempts = entry.failedAttempts + 1;
  if (failedAttempts >= maxCodeAttempts) {
    return { outcome: "closed", entry: { code: "", failedAttempts: 0 } };
  }
  return { outcome: "retry", entry: { code: "", failedAttempts } };
}

export const appName = "ORVYN加速";

const refreshTimeFormat = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "long",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hour12: false,
});

/** The last refresh in the "zh-CN" locale, or "-" for never. */
export function refreshTimeText(millis: number): string {
  return millis > 0 ? refreshTimeFormat.format(new Date(millis)) : "-";
}

export interface EndpointRow {
  label: string;
  /** One entry per line. */
  lines: string[];
}

/** The rows of "中转配置" for a snapshot of the endpoint state. */
export function endpointRows(s: ApiEndpointSnapshot): EndpointRow[] {
  const empty = s.ipList.length === 0;
  return [
    { label: "App 名称", lines: [appName] },
    { label: "API 域名", lines: [s.apiHost] },
    { label: "DNS 模式", lines: [s.usesSystemDns ? "系统 DNS" : "自定义 IP"] },
    { label: "目前 IP", lines: [s.currentIp ?? "系统 DNS"] },
    { label: "目前索引", lines: [empty ? "-" : `${s.currentIndex + 1} / ${s.ipList.length}`] },
    {
      label: "IP 列表",
      lines: empty ? ["-"] : s.ipList.map((ip, i) => (i === s.currentIndex ? `${ip} ← 目前` : ip)),
    },
    { label: "OSS 来源", lines: [s.ossSource || "-"] },
    { label: "上次刷新", lines: [refreshTimeText(s.updatedAtMillis)] },
  ];
}

// Fields of an engine configuration that hold credentials: line passwords and keys, the REST
// interface's secret. Their values never reach the screen or the clipboard.
const secretFields = new Set([
  "password",
  "secret",
  "uuid",
  "private_key",
  "pre_shared_key",
  "auth",
  "auth_str",
  "token",
  "psk",
]);

/** The configuration tree with every credential value replaced by "***". */
export function redactSecrets(value: unknown): unknown {
  if (Array.isArray(value)) {
    return value.map(redactSecrets);
  }
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(
      Object.entries(value).map(([key, v]) => [
        key,
        secretFields.has(key.toLowerCase()) && (typeof v === "string" || typeof v === "number") && v !== ""
          ? "***"
          : redactSecrets(v),
      ]),
    );
  }
  return value;
}

/**
 * The engine configuration as shown: indented by two spaces with its credentials hidden when it
 * is JSON, else as read.
 */
export function configDisplayText(text: string): string {
  let tree: unknown;
  try {
    tree = JSON.parse(text);
  } catch {
    return text;
  }
  return JSON.stringify(redactSecrets(tree), null, 2);
}
