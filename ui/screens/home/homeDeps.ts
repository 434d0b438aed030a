// What the connection screen reaches outside the stores: host commands, the engine's URL test and
// traffic stream, the platform, the page-wide line test cache and the service's web address.
// Tests hand the screen their own through `HomeDepsContext`.
import { createContext, useContext } from "react";
import { fetchClientSubscribe } from "../../account";
import { webViewPlatform, type Platform } from "../../core/config/platform";
import { createEngineRest, trafficSocketUrl } from "../../core/connection";
import { urlTestLines, type LineTestResult } from "../../core/latency";
import type { BoardLine } from "../../core/lines";
import { invoke } from "../../host/bridge";
import { engineEndpoint } from "../../stores/connectionStore";
import {
  createLineTestCache,
  createLineTestRecord,
  LINE_TEST_TIMEOUT_MS,
  type LineTestCache,
  type LineTestRecord,
} from "./lineTest";

/** An open traffic stream; `close` ends it without a close report. */
export interface TrafficSocket {
  close(): void;
}

/** Opens the engine's traffic stream: each message's data goes to `onMessage`; `onClose` is
 * called once when the stream ends (an error ends it too). */
export type OpenTrafficSocket = (onMessage: (data: unknown) => void, onClose: () => void) => TrafficSocket;

function openWebSocket(url: string): OpenTrafficSocket {
  return (onMessage, onClose) => {
    const socket = new WebSocket(url);
    socket.onmessage = (event) => onMessage(event.data);
    socket.onerror = () => socket.close();
    socket.onclose = () => onClose();
    return {
      close() {
        socket.onclose = null;
        socket.close();
      },
    };
  };
}

export interface HomeDeps {
  platform: () => Platform;
  /** The text of the engine configuration in use. */
  readSingboxConfig: () => Promise<string>;
  isElevated: () => Promise<boolean>;
  relaunchAsAdmin: () => Promise<unknown>;
  /** One URL test of one line through the running engine; the body is the subscription the
   * engine runs with, or null to fetch it. */
  urlTestLine: (
    line: BoardLine,
    subscribeBody: string | null,
    clientToken: string,
  ) => Promise<LineTestResult>;
  openTrafficSocket: OpenTrafficSocket;
  sleep: (ms: number) => Promise<void>;
  lineTestCache: LineTestCache;
  /** The last finished test and its engine run (page-wide, like the cache). */
  lineTestRecord: LineTestRecord;
  /** Names the engine run that carries the connection now. */
  engineRunId: () => string;
  /** The service's web site, or "" when this build names none. */
  siteUrl: string;
}

function siteUrlSetting(): string {
  const env = (import.meta.env as Record<string, unknown> | undefined) ?? {};
  const value = env.VITE_SERVICE_SITE_URL;
  return typeof value === "string" ? value.trim() : "";
}

export const pageHomeDeps: HomeDeps = {
  platform: webViewPlatform,
  readSingboxConfig: () => invoke("read_singbox_config"),
  isElevated: () => invoke("is_elevated"),
  relaunchAsAdmin: () => invoke("relaunch_as_admin"),
  async urlTestLine(line, subscribeBody, clientToken) {
    const results = await urlTestLines({
      lines: [line],
      clientToken,
      fetchSubscribe: (token) =>
        subscribeBody !== null && subscribeBody.trim() !== ""
          ? Promise.resolve(subscribeBody)
          : fetchClientSubscribe(token),
      concurrency: 1,
      timeoutMs: LINE_TEST_TIMEOUT_MS,
      rest: createEngineRest(engineEndpoint(), (url, init) => fetch(url, init)),
    });
    return results.get(line.id) ?? "unavailable";
  },
  openTrafficSocket: (onMessage, onClose) =>
    openWebSocket(trafficSocketUrl(engineEndpoint()))(onMessage, onClose),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  lineTestCache: createLineTestCache(),
  lineTestRecord: createLineTestRecord(),
  engineRunId: () => {
    const endpoint = engineEndpoint();
    return `${endpoint.port}:${endpoint.secret}`;
  },
  siteUrl: siteUrlSetting(),
};

export const HomeDepsContext = createContext<HomeDeps>(pageHomeDeps);

export function useHomeDeps(): HomeDeps {
  return useContext(HomeDepsContext);
}
