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

// How the engine configuration is shown: only what is known to be harmless. A string stands in
// clear only under a key of this list (for an array, each string in it); every other string,
// whatever its key (a password of a protocol the list has never heard of, a header, a key
// passphrase), becomes "***". Numbers and booleans are shown, except under the keys that name a
// credential. The keys come from the engine's option tables where a key plainly holds no secret.
const harmlessKeys = new Set([
  // what the review started from
  "type",
  "tag",
  "server",
  "server_port",
  "method",
  "network",
  "detour",
  "server_name",
  "path",
  "service_name",
  "version",
  "enabled",
  "listen",
  "listen_port",
  "domain_strategy",
  // log
  "level",
  "output",
  // dns
  "final",
  "strategy",
  "address_resolver",
  "address_strategy",
  "inet4_range",
  "inet6_range",
  "client_subnet",
  "rewrite_ttl",
  "query_type",
  "domain_resolver",
  "default_domain_resolver",
  // route and rules
  "rules",
  "rule_set",
  "outbound",
  "inbound",
  "action",
  "mode",
  "protocol",
  "sniffer",
  "timeout",
  "ip_version",
  "domain",
  "domain_suffix",
  "domain_keyword",
  "domain_regex",
  "ip_cidr",
  "source_ip_cidr",
  "port",
  "port_range",
  "source_port",
  "source_port_range",
  "clash_mode",
  "format",
  "update_interval",
  "download_detour",
  "default_interface",
  "network_strategy",
  "network_type",
  "fallback_network_type",
  "fallback_delay",
  // outbounds and groups
  "outbounds",
  "default",
  "interval",
  "tolerance",
  "idle_timeout",
  "connect_timeout",
  "bind_interface",
  "inet4_bind_address",
  "inet6_bind_address",
  "server_ports",
  "hop_interval",
  "congestion_control",
  "udp_relay_mode",
  "heartbeat",
  "packet_encoding",
  "security",
  "flow",
  "plugin",
  "alpn",
  "min_version",
  "max_version",
  "cipher_suites",
  "curve_preferences",
  "fingerprint",
  "host",
  "max_early_data",
  "early_data_header_name",
  "idle_session_check_interval",
  "idle_session_timeout",
  "max_connections",
  "min_streams",
  "max_streams",
  // inbounds
  "interface_name",
  "mtu",
  "stack",
  "route_address",
  "route_exclude_address",
  "udp_timeout",
  // the REST interface
  "external_controller",
  "default_mode",
  "access_control_allow_origin",
]);

// Keys that name a credential: even a number or a boolean under them is hidden.
const credentialKeys = new Set([
  "password",
  "username",
  "user",
  "secret",
  "uuid",
  "auth",
  "auth_str",
  "token",
  "psk",
  "private_key",
  "private_key_passphrase",
  "pre_shared_key",
  "obfs",
  "alter_id",
]);

export const maskedValue = "***";

function shownUnder(key: string | null, value: unknown): unknown {
  const name = key?.toLowerCase() ?? null;
  if (Array.isArray(value)) {
    return value.map((item) => shownUnder(key, item));
  }
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shownUnder(k, v)]));
  }
  if (typeof value === "string") {
    // An empty text hides nothing.
    return value === "" || (name !== null && harmlessKeys.has(name)) ? value : maskedValue;
  }
  if (typeof value === "number" || typeof value === "boolean") {
    return name !== null && credentialKeys.has(name) ? maskedValue : value;
  }
  return value;
}

/** The configuration tree with every value that is not known to be harmless replaced by "***". */
export function redactSecrets(value: unknown): unknown {
  return shownUnder(null, value);
}

/** Shown instead of a configuration that is not JSON: its text could hold anything. */
export const notJsonText = "配置文件不是有效的 JSON，为保护其中的凭据，内容不予显示";

/**
 * The engine configuration as shown: indented by two spaces with everything but its harmless
 * values hidden when it is JSON; a text that is not JSON is not shown (`shown` false) — empty
 * text is nothing to show.
 */
export function configDisplay(text: string): { text: string; shown: boolean } {
  if (text.trim() === "") {
    return { text: "", shown: false };
  }
  let tree: unknown;
  try {
    tree = JSON.parse(text);
  } catch {
    return { text: notJsonText, shown: false };
  }
  return { text: JSON.stringify(redactSecrets(tree), null, 2), shown: true };
}
