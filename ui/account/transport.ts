// One HTTP exchange. Inside the host it goes through the host relay `passport_http`, which
// can pin the URL's host name to a given address and never follows redirects. In a plain
// browser (development) it is the page's own fetch: no pinning, redirects followed.

import { invoke, isInsideHost } from "../host/bridge";

/** What one exchange gives: the status code and the response text. */
export interface TransportResult {
  body: string;
  status: number;
}

export interface TransportRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
  /** The address to connect to, or null for system DNS. Only the relay can honour it. */
  resolveIp: string | null;
  /** Bypass the browser's HTTP cache (the relay has none). */
  noStore?: boolean;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function viaRelay(request: TransportRequest): Promise<TransportResult> {
  const answer: unknown = await invoke("passport_http", {
    url: request.url,
    method: request.method,
    headers: request.headers,
    body: request.body,
    resolveIp: request.resolveIp,
  });
  if (typeof answer !== "object" || answer === null) {
    throw new Error("passport_http gave no response object");
  }
  const { status, body } = answer as { status?: unknown; body?: unknown };
  if (typeof status !== "number" || typeof body !== "string") {
    throw new Error("passport_http gave a malformed response");
  }
  return { status, body };
}

async function viaFetch(request: TransportRequest): Promise<TransportResult> {
  // A rejected fetch is always a transport failure, but engines word it differently
  // ("Failed to fetch", "Load failed", "fetch failed"): give it one recognisable text.
  let response: Response;
  try {
    response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.body ?? undefined,
      ...(request.noStore ? { cache: "no-store" as const } : {}),
    });
  } catch (error) {
    throw new Error(`network failure: ${messageOf(error)}`);
  }
  let body: string;
  try {
    body = await response.text();
  } catch (error) {
    throw new Error(`network failure: read body: ${messageOf(error)}`);
  }
  return { status: response.status, body };
}

/** Sends one request and gives its status and body; a non-2xx status is not an error here. */
export function sendRequest(request: TransportRequest): Promise<TransportResult> {
  return isInsideHost() ? viaRelay(request) : viaFetch(request);
}
