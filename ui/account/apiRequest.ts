// The one transport of account calls: base URL + path, pinned to the current endpoint
// address inside the host, failover to the next address on network failures, one refresh of
// the address list per request when a pass has run out, then the envelope check.

import { isInsideHost } from "../host/bridge";
import { apiBaseUrl } from "./buildSettings";
import {
  advanceApiEndpointIp,
  apiEndpointIps,
  currentApiEndpointIp,
  refreshApiEndpointsThrottled,
} from "./endpoints";
import { PassportApiError, bodyErrorText, checkEnvelope, errorText, isNetworkFailure } from "./errors";
import { jsonHeaders } from "./headers";
import { accountLog } from "./log";
import { redactPath } from "./redact";
import { sendRequest, type TransportResult } from "./transport";

export type { TransportResult } from "./transport";

export interface ApiRequestOptions {
  method?: "GET" | "POST";
  /** "standard" checks the service's JSON envelope; "none" takes any 2xx answer. */
  envelope?: "standard" | "none";
  headers?: Record<string, string>;
  body?: string;
}

/** Errors go on as they are; anything else thrown becomes a PassportApiError with its text. */
function asError(error: unknown): Error {
  return error instanceof Error ? error : new PassportApiError(errorText(error) || "request failed");
}

async function attempt(
  url: string,
  method: string,
  headers: Record<string, string>,
  body: string | null,
  envelope: "standard" | "none",
  resolveIp: string | null,
): Promise<TransportResult> {
  const result = await sendRequest({ url, method, headers, body, resolveIp });
  if (result.status < 200 || result.status > 299) {
    throw new PassportApiError(bodyErrorText(result.body) ?? `HTTP ${result.status}`, result.status);
  }
  if (envelope === "standard") {
    checkEnvelope(result.body);
  }
  return result;
}

/**
 * Sends an account call. `path` starts with "/" and may carry a query. Throws a
 * PassportApiError for an HTTP status outside 200-299 (with `httpCode`) or a failed envelope
 * (without), the parser's error for an unreadable envelope, or the last network failure.
 */
export async function apiRequest(path: string, options: ApiRequestOptions = {}): Promise<TransportResult> {
  const method = options.method ?? "GET";
  const envelope = options.envelope ?? "standard";
  const headers = options.headers ?? jsonHeaders();
  const body = options.body ?? null;
  const url = `${apiBaseUrl()}${path}`;
  const logPath = redactPath(path);
  let lastError: unknown = null;
  let refreshed = false;

  for (let pass = 0; pass < 2; pass += 1) {
    const pinning = isInsideHost() && apiEndpointIps().length > 0;
    const attempts = pinning ? Math.max(1, apiEndpointIps().length) : 1;
    for (let i = 0; i < attempts; i += 1) {
      try {
        return await attempt(url, method, headers, body, envelope, pinning ? currentApiEndpointIp() : null);
      } catch (error) {
        lastError = error;
        if (!isNetworkFailure(error)) {
          throw asError(error);
        }
        if (i + 1 < attempts) {
          const next = advanceApiEndpointIp() ?? currentApiEndpointIp() ?? "system-dns";
          accountLog.warn(`Passport API retry via IP ${next} for ${logPath}`);
        }
      }
    }
    if (!isNetworkFailure(lastError) || refreshed) {
      break;
    }
    refreshed = true;
    const result = await refreshApiEndpointsThrottled();
    if (result === "failed") {
      accountLog.warn(`Passport API OSS refresh failed for ${logPath}`);
      break;
    }
    accountLog.warn(
      `Passport API OSS ${result}; retry from IP ${currentApiEndpointIp() ?? "system-dns"} for ${logPath}`,
    );
  }

  throw asError(lastError);
}
