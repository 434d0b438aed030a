// Endpoint discovery: the addresses at which the API host can be reached, downloaded from
// the object-storage mirrors and kept in the settings store. One state for the whole UI.
// An empty list means that requests use system DNS.

import { apiHost, endpointMirrorUrls } from "./buildSettings";
import { parseEndpointConfig, parseStoredIpList } from "./endpointConfig";
import { endpointKeys, readEndpointValue, writeEndpointValue } from "./endpointPersistence";
import { accountLog } from "./log";
import { sendRequest } from "./transport";
import type { DirectList } from "../core/config/directList";
import { isInsideHost } from "../host/bridge";

export type ThrottledRefreshResult = "skipped" | "refreshed" | "failed";

/** What the diagnostics screen shows of the endpoint state. */
export interface ApiEndpointSnapshot {
  apiHost: string;
  ipList: string[];
  currentIndex: number;
  currentIp: string | null;
  ossSource: string | null;
  updatedAtMillis: number;
  usesSystemDns: boolean;
}

/** A refresh within this time after the last successful one only restarts from the first address. */
export const refreshCooldownMillis = 30_000;

interface EndpointState {
  ipList: string[];
  currentIndex: number;
  source: string | null;
  updatedAtMillis: number;
  inFlight: Promise<ThrottledRefreshResult> | null;
}

function initialState(): EndpointState {
  return { ipList: [], currentIndex: 0, source: null, updatedAtMillis: 0, inFlight: null };
}

let state: EndpointState = initialState();
let now: () => number = () => Date.now();

/** Forgets everything learnt (tests). */
export function resetApiEndpoints(): void {
  state = initialState();
}

/** Replaces the clock (tests); `null` goes back to the system clock. */
export function setEndpointClock(clock: (() => number) | null): void {
  now = clock ?? (() => Date.now());
}

function parseMillis(text: string): number {
  const trimmed = text.trim();
  const value = Number(trimmed);
  return trimmed !== "" && Number.isFinite(value) ? value : 0;
}

/** Reads the persisted list, source and time into the state. */
export async function loadApiEndpoints(): Promise<void> {
  const ips = parseStoredIpList(await readEndpointValue(endpointKeys.ips));
  const updatedAt = await readEndpointValue(endpointKeys.updatedAt);
  const source = await readEndpointValue(endpointKeys.source);
  if (ips.length > 0) {
    state.ipList = ips;
    if (state.currentIndex >= ips.length) {
      state.currentIndex = 0;
    }
  }
  state.source = source === "" ? null : source;
  state.updatedAtMillis = parseMillis(updatedAt);
}

/** The addresses of one mirror; throws on a transport failure or a body that is not JSON. */
async function fetchMirror(url: string): Promise<string[]> {
  const result = await sendRequest({
    url,
    method: "GET",
    headers: isInsideHost()
      ? { Accept: "application/json", "Cache-Control": "no-store" }
      : { Accept: "application/json" },
    body: null,
    resolveIp: null,
    noStore: true,
  });
  if (result.status < 200 || result.status > 299) {
    accountLog.warn(`API OSS fetch failed: ${url} (HTTP ${result.status})`);
    return [];
  }
  const ips = parseEndpointConfig(result.body);
  if (ips.length === 0) {
    accountLog.warn(`API OSS fetch failed: ${url} (no IPv4 address in "api")`);
  }
  return ips;
}

/** Downloads the address list from the first mirror that yields one. True when the list was replaced. */
export async function refreshApiEndpoints(): Promise<boolean> {
  for (const url of endpointMirrorUrls()) {
    let ips: string[];
    try {
      ips = await fetchMirror(url);
    } catch (error) {
      accountLog.warn(
        `API OSS fetch failed: ${url}: ${error instanceof Error ? error.message : String(error)}`,
      );
      continue;
    }
    if (ips.length === 0) {
      continue;
    }
    const updatedAt = now();
    state.ipList = ips;
    state.currentIndex = 0;
    state.source = url;
    state.updatedAtMillis = updatedAt;
    await writeEndpointValue(endpointKeys.ips, ips.join(","));
    await writeEndpointValue(endpointKeys.updatedAt, String(updatedAt));
    await writeEndpointValue(endpointKeys.source, url);
    accountLog.info(`API IPs updated from ${url}: ${ips.join(", ")}`);
    return true;
  }
  if (state.ipList.length === 0) {
    accountLog.warn("API OSS refresh failed; using system DNS until IPs are available");
  }
  return false;
}

/**
 * The refresh that failing requests ask for: one at a time (concurrent callers share it), and
 * within the cooldown after a successful refresh it only restarts from the first address.
 */
export function refreshApiEndpointsThrottled(): Promise<ThrottledRefreshResult> {
  if (state.inFlight) {
    return state.inFlight;
  }
  const elapsed = now() - state.updatedAtMillis;
  // A clock set back makes the elapsed time negative: that is no reason to wait.
  if (
    state.ipList.length > 0 &&
    state.updatedAtMillis > 0 &&
    elapsed >= 0 &&
    elapsed < refreshCooldownMillis
  ) {
    state.currentIndex = 0;
    accountLog.info("API OSS refresh skipped (cooldown); retry from first IP");
    return Promise.resolve("skipped");
  }
  const owner = state;
  const pending = refreshApiEndpoints()
    .then((ok): ThrottledRefreshResult => (ok ? "refreshed" : "failed"))
    .catch((): ThrottledRefreshResult => "failed")
    .finally(() => {
      if (owner.inFlight === pending) {
        owner.inFlight = null;
      }
    });
  state.inFlight = pending;
  return pending;
}

/** The address at the current index, or null. */
export function currentApiEndpointIp(): string | null {
  return state.ipList[state.currentIndex] ?? null;
}

/** Moves to the next address and gives it; null (index unchanged) when there is none after the current one. */
export function advanceApiEndpointIp(): string | null {
  if (state.ipList.length === 0 || state.currentIndex >= state.ipList.length - 1) {
    return null;
  }
  state.currentIndex += 1;
  return currentApiEndpointIp();
}

/** A copy of the endpoint state. */
export function apiEndpointSnapshot(): ApiEndpointSnapshot {
  return {
    apiHost: apiHost(),
    ipList: [...state.ipList],
    currentIndex: state.currentIndex,
    currentIp: currentApiEndpointIp(),
    ossSource: state.source,
    updatedAtMillis: state.updatedAtMillis,
    usesSystemDns: state.ipList.length === 0,
  };
}

/** A copy of the current address list. */
export function apiEndpointIps(): string[] {
  return [...state.ipList];
}

/** The API host, then the host of each mirror: trimmed, lower-cased, without duplicates. */
export function serviceHostNames(): string[] {
  const names: string[] = [];
  const add = (name: string) => {
    const host = name.trim().toLowerCase();
    if (host !== "" && !names.includes(host)) {
      names.push(host);
    }
  };
  add(apiHost());
  for (const url of endpointMirrorUrls()) {
    try {
      add(new URL(url).hostname);
    } catch {
      // A mirror URL that does not parse has no host to route directly.
    }
  }
  return names;
}

/** What the engine configuration routes around the proxy: the service's host names and addresses. */
export function apiDirectList(): DirectList {
  return { domains: serviceHostNames(), ips: apiEndpointIps() };
}
