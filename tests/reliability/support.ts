// What the trials share: the host's next start on the same folders, a connection store bound to
// one harness (so that a flow of a killed host never reaches the next one), and the checks of
// what a crash may leave behind: engine processes, the engine's ports, the settings file.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { apiDirectList, login } from "../../ui/account";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { createEngineRest, type HostControl, type SessionValues } from "../../ui/core/connection";
import type { SingboxStatus } from "../../ui/host/bridge";
import { createConnectionStore, fetchSubscribeReadably } from "../../ui/stores/connectionStore";
import { createSessionStore } from "../../ui/stores/sessionStore";
import { createShellSettingsStore } from "../../ui/stores/shellSettings";
import type { SettingsStore } from "../../ui/stores/settingsStore";
import { portFree } from "../support/connectionRig";
import type { Harness } from "../support/harness";
import { liveProcesses } from "../support/processes";
import { TUN_PORTS } from "../support/tunRuns";
import { waitUntil } from "./trial";

/** The fixed loopback ports of a plain-mode engine: REST, mixed, SOCKS, HTTP. */
export const PLAIN_ENGINE_PORTS = [9090, 15490, 33210, 33211];

/** The host commands of the connection, sent to this harness only. */
export function harnessHostControl(harness: Harness): HostControl {
  return {
    writeSingboxConfig: (configJson) => harness.invoke("write_singbox_config", { configJson }),
    startSingbox: (tunMode) => harness.invoke("start_singbox", { tunMode }),
    stopSingbox: () => harness.invoke("stop_singbox"),
    singboxStatus: () => harness.invoke("singbox_status") as Promise<SingboxStatus>,
    setSystemProxy: (server) => harness.invoke("set_system_proxy", { server }),
    clearSystemProxy: () => harness.invoke("clear_system_proxy"),
  };
}

/**
 * A connection store on one harness, the real account client and a session in memory; `wrapHost`
 * may put itself between the store and the host's commands (to act at a moment of the connect).
 */
export function connectionOn(
  harness: Harness,
  session: SessionValues,
  onSecret?: (secret: string) => void,
  wrapHost: (host: HostControl) => HostControl = (host) => host,
  notify?: (message: string) => void,
) {
  const handle = createConnectionStore({
    host: wrapHost(harnessHostControl(harness)),
    rest: (endpoint) => createEngineRest(endpoint, (url, init) => fetch(url, init)),
    clock: { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) },
    fetchSubscribe: fetchSubscribeReadably,
    directList: apiDirectList,
    platform: () => "linux",
    markSubscribeStale: () => undefined,
    generateSecret: () => {
      const secret = generateClashApiSecret();
      onSecret?.(secret);
      return secret;
    },
    notify,
  });
  handle.attachSession({
    values: () => ({ ...session }),
    authData: () => "",
    setSelectedLineJson: (text) => Promise.resolve(void (session.selectedLineJson = text)),
    setClashGlobal: (on) => Promise.resolve(void (session.clashGlobal = on)),
    setTunMode: (on) => Promise.resolve(void (session.tunMode = on)),
  });
  return handle;
}

/** The page's settings store ("settings.json") through this harness's store facility. */
export function settingsOn(harness: Harness): SettingsStore {
  return createShellSettingsStore((command, args) => harness.invoke(command, args));
}

/** A session store on the host's settings, signing in through the real account client. */
export function sessionOn(settings: SettingsStore) {
  return createSessionStore({
    settings: () => settings,
    account: { login, register: () => Promise.reject(new Error("unused")) },
    endpoints: {
      loadApiEndpoints: () => Promise.resolve(),
      refreshApiEndpoints: () => Promise.resolve(true),
    },
    connection: { stopEngineAndProxy: () => Promise.resolve(), resetConnectionState: () => undefined },
    removeSessionQueries: () => undefined,
    host: {
      insideHost: () => true,
      readInstallId: () => Promise.resolve(null),
      isElevated: () => Promise.resolve(true),
      platform: () => "linux",
    },
    warn: () => undefined,
  });
}

/** Process ids of live engines (the substitute runs as "sing-box") working in this folder. */
export function enginesIn(dataDir: string): number[] {
  return liveProcesses((args) => path.basename(args[0] ?? "") === "sing-box" && args.includes(dataDir));
}

/** The ports of the list that something still holds. */
export async function busyPorts(ports: number[]): Promise<number[]> {
  const busy: number[] = [];
  for (const port of ports) if (!(await portFree(port))) busy.push(port);
  return busy;
}

/** "settings.json" of a data folder, parsed; throws with the file's text when it does not parse. */
export function readSettingsFile(dataDir: string): Record<string, unknown> {
  const file = path.join(dataDir, "settings.json");
  if (!existsSync(file)) return {};
  const text = readFileSync(file, "utf8");
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(
      `settings.json does not parse (${(error as Error).message}): ${JSON.stringify(text.slice(0, 200))}`,
    );
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error(`settings.json is not a JSON object: ${text.slice(0, 200)}`);
  }
  return parsed as Record<string, unknown>;
}

/** Files an interrupted write left next to its target ("<name>.tmp-<pid>"). */
export function leftoverTemporaryFiles(dir: string): string[] {
  return existsSync(dir) ? readdirSync(dir).filter((name) => /\.tmp-\d+$/.test(name)) : [];
}

/** Waits until nothing holds a TUN engine's ports (an engine that was ended may still close them). */
export async function tunPortsFree(): Promise<void> {
  for (const port of TUN_PORTS) await waitUntil(`port ${port} to be free`, () => portFree(port), 10_000);
}
