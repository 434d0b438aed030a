// The engine's REST interface on loopback, authenticated with the run's secret. Every call has
// a time limit: an engine that accepts connections but never answers must not hold an action.
import type { EngineEndpoint, EngineRest, RestAnswer, RestCallOptions } from "./types";

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

/** The time limit of one REST call, unless the call names its own. */
export const REST_CALL_LIMIT_MS = 3_000;

/** The rejection of a call that ran past its time limit (its text says "timed out"). */
export class RestTimeoutError extends Error {
  constructor(method: string, path: string, limitMs: number) {
    super(`engine REST ${method} ${path.split("?")[0] ?? ""} timed out after ${limitMs} ms`);
    this.name = "RestTimeoutError";
  }
}

export function engineRestBase(port: number): string {
  return `http://127.0.0.1:${port}`;
}

function parseJson(text: string): unknown {
  try {
    return text === "" ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

export function createEngineRest(endpoint: EngineEndpoint, fetchImpl: FetchLike): EngineRest {
  return {
    async request(method, path, body, options?: RestCallOptions): Promise<RestAnswer> {
      const limitMs = Math.max(1, options?.timeoutMs ?? REST_CALL_LIMIT_MS);
      const abort = new AbortController();
      const headers: Record<string, string> = { Authorization: `Bearer ${endpoint.secret}` };
      const init: RequestInit = { method, headers, cache: "no-store", signal: abort.signal };
      if (body !== undefined) {
        headers["Content-Type"] = "application/json";
        init.body = JSON.stringify(body);
      }
      let timer: ReturnType<typeof setTimeout> | undefined;
      const expired = new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          reject(new RestTimeoutError(method, path, limitMs));
          abort.abort();
        }, limitMs);
      });
      // The limit covers the whole answer, body included: an engine may send headers and stall.
      const exchange = (async () => {
        const response = await fetchImpl(engineRestBase(endpoint.port) + path, init);
        const text = await response.text();
        return { status: response.status, ok: response.ok, json: parseJson(text) };
      })();
      try {
        return await Promise.race([exchange, expired]);
      } finally {
        clearTimeout(timer);
        // Whichever lost the race, its rejection is not left unhandled.
        exchange.catch(() => undefined);
        expired.catch(() => undefined);
      }
    },
  };
}

/** The `/traffic` WebSocket address of a run (the secret goes in the query, as WebSockets carry no header). */
export function trafficSocketUrl(endpoint: EngineEndpoint): string {
  return `ws://127.0.0.1:${endpoint.port}/traffic?token=${encodeURIComponent(endpoint.secret)}`;
}
