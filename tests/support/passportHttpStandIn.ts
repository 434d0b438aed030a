// A Node stand-in for the host relay `passport_http`, plugged in with setHostTransport. It
// behaves as the relay does: it connects to `resolveIp` when one is given while the URL's host
// name stays in the Host header, TLS server-name indication and certificate check; it never
// follows redirects; each call has its own connection; failures are errors whose text begins
// with "invalid_url: ", "invalid_method: " or "connect_failed: ".

import { isIP, type LookupFunction } from "node:net";
import * as http from "node:http";
import * as https from "node:https";
import type { HostTransport } from "../../ui/host/bridge";

export interface PassportHttpCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
  resolveIp: string | null;
}

export interface StandInOptions {
  /** PEM certificates trusted for HTTPS, in place of the system's trust store. */
  ca?: string | Buffer;
  /** Connect limit (the relay's is 10 s). */
  connectTimeoutMs?: number;
  /** Limit for the whole exchange (the relay's is 20 s). */
  totalTimeoutMs?: number;
}

export interface PassportHttpStandIn {
  transport: HostTransport;
  /** Every passport_http call received, in order. */
  calls: PassportHttpCall[];
}

const defaultPorts: Record<string, number> = {
  "http:": 80,
  "https:": 443,
  "ws:": 80,
  "wss:": 443,
  "ftp:": 21,
};
const methodToken = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

function pinnedLookup(address: string): LookupFunction {
  const family = isIP(address);
  return ((_host: string, options: { all?: boolean }, callback: (...args: unknown[]) => void) => {
    if (options?.all) {
      callback(null, [{ address, family }]);
    } else {
      callback(null, address, family);
    }
  }) as unknown as LookupFunction;
}

function exchange(
  call: PassportHttpCall,
  options: StandInOptions,
): Promise<{ status: number; body: string }> {
  let url: URL;
  try {
    url = new URL(call.url);
  } catch (error) {
    return Promise.reject(new Error(`invalid_url: ${(error as Error).message}`));
  }
  const host = url.hostname.replace(/^\[|\]$/g, "");
  if (host === "") {
    return Promise.reject(new Error("invalid_url: missing host"));
  }
  const port = url.port !== "" ? Number(url.port) : defaultPorts[url.protocol];
  if (port === undefined) {
    return Promise.reject(new Error("invalid_url: missing port"));
  }
  let pin = (call.resolveIp ?? "").trim();
  if (pin !== "" && isIP(pin) === 0) {
    return Promise.reject(new Error(`connect_failed: invalid resolve_ip ${pin}: invalid IP address syntax`));
  }
  // Tests send nothing beyond loopback, not even a DNS query: without a pin only address
  // literals and "localhost" are reachable; any other name fails as an unknown one would.
  if (pin === "" && isIP(host) === 0) {
    if (host !== "localhost") {
      return Promise.reject(
        new Error(
          `connect_failed: dns error: failed to lookup address information for ${host} (tests resolve no names)`,
        ),
      );
    }
    pin = "127.0.0.1";
  }
  const target = pin !== "" ? pin : host;
  if (!(target.startsWith("127.") || target === "::1")) {
    return Promise.reject(
      new Error(`connect_failed: ${target} is not a loopback address (tests stay on loopback)`),
    );
  }
  if (!methodToken.test(call.method)) {
    return Promise.reject(new Error(`invalid_method: invalid HTTP method ${JSON.stringify(call.method)}`));
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    return Promise.reject(new Error(`connect_failed: unsupported scheme ${url.protocol}`));
  }
  const headers: Record<string, string> = { ...call.headers };
  if (!Object.keys(headers).some((name) => name.toLowerCase() === "accept")) {
    headers.Accept = "*/*";
  }
  const request = url.protocol === "https:" ? https.request : http.request;
  const connectTimeout = options.connectTimeoutMs ?? 10_000;
  const totalTimeout = options.totalTimeoutMs ?? 20_000;

  return new Promise((resolve, reject) => {
    let settled = false;
    const timers: NodeJS.Timeout[] = [];
    const fail = (text: string) => {
      timers.forEach(clearTimeout);
      if (!settled) {
        settled = true;
        reject(new Error(text));
      }
    };
    let req: http.ClientRequest;
    try {
      req = request({
        protocol: url.protocol,
        hostname: host,
        port,
        path: `${url.pathname}${url.search}`,
        method: call.method,
        headers,
        agent: false,
        servername: isIP(host) === 0 ? host : undefined,
        ...(pin !== "" ? { lookup: pinnedLookup(pin) } : {}),
        ...(options.ca !== undefined ? { ca: options.ca } : {}),
      });
    } catch (error) {
      reject(new Error(`connect_failed: ${(error as Error).message}`));
      return;
    }
    const connectTimer = setTimeout(() => req.destroy(new Error("connect timed out")), connectTimeout);
    timers.push(
      connectTimer,
      setTimeout(() => req.destroy(new Error("operation timed out")), totalTimeout),
    );
    req.on("socket", (socket) => {
      const connected = () => clearTimeout(connectTimer);
      socket.once(url.protocol === "https:" ? "secureConnect" : "connect", connected);
    });
    req.on("error", (error) => fail(`connect_failed: ${error.message}`));
    req.on("response", (response) => {
      clearTimeout(connectTimer);
      const chunks: Buffer[] = [];
      response.on("data", (chunk: Buffer) => chunks.push(chunk));
      response.on("error", (error) => fail(`connect_failed: read body: ${error.message}`));
      response.on("aborted", () => fail("connect_failed: read body: connection aborted"));
      response.on("end", () => {
        if (settled) {
          return;
        }
        settled = true;
        timers.forEach(clearTimeout);
        resolve({
          status: response.statusCode ?? 0,
          body: new TextDecoder("utf-8").decode(Buffer.concat(chunks)),
        });
      });
    });
    req.end(call.body ?? undefined);
  });
}

/** A host transport that answers `passport_http` the way the relay does; other commands are refused. */
export function createPassportHttpStandIn(options: StandInOptions = {}): PassportHttpStandIn {
  const calls: PassportHttpCall[] = [];
  const transport: HostTransport = async (command, args) => {
    if (command !== "passport_http") {
      throw new Error(`command ${command} not found`);
    }
    const call: PassportHttpCall = {
      url: String(args.url),
      method: String(args.method),
      headers: { ...((args.headers as Record<string, string> | undefined) ?? {}) },
      body: typeof args.body === "string" ? args.body : null,
      resolveIp: typeof args.resolveIp === "string" ? args.resolveIp : null,
    };
    calls.push(call);
    return exchange(call, options);
  };
  return { transport, calls };
}
