// The engine's REST interface on loopback, authenticated with the run's secret.
import type { EngineEndpoint, EngineRest, RestAnswer } from "./types";

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export function engineRestBase(port: number): string {
  return `http://127.0.0.1:${port}`;
}

export function createEngineRest(endpoint: EngineEndpoint, fetchImpl: FetchLike): EngineRest {
  return {
    async request(method, path, body): Promise<RestAnswer> {
      const headers: Record<string, string> = { Authorization: `Bearer ${endpoint.secret}` };
      const init: RequestInit = { method, headers, cache: "no-store" };
      if (body !== undefined) {
        headers["Content-Type"] = "application/json";
        init.body = JSON.stringify(body);
      }
      const response = await fetchImpl(engineRestBase(endpoint.port) + path, init);
      const text = await response.text();
      let json: unknown = null;
      try {
        json = text === "" ? null : (JSON.parse(text) as unknown);
      } catch {
        json = null;
      }
      return { status: response.status, ok: response.ok, json };
    },
  };
}

/** The `/traffic` WebSocket address of a run (the secret goes in the query, as WebSockets carry no header). */
export function trafficSocketUrl(endpoint: EngineEndpoint): string {
  return `ws://127.0.0.1:${endpoint.port}/traffic?token=${encodeURIComponent(endpoint.secret)}`;
}
