// The fake account service: every account call of the client answered from in-memory state,
// the endpoint mirror files, fault switches and a request log. It listens over HTTP (and,
// when asked, HTTPS with a throw-away test CA) on one or more loopback addresses, with the
// same port on each, so that a client pinning the API host to one address or another really
// reaches a different listener.

import { rmSync } from "node:fs";
import * as http from "node:http";
import * as https from "node:https";
import type { AddressInfo, Socket } from "node:net";
import { handleAdmin, type RecordedRequest, type ServiceControls } from "./admin";
import { refusal, type Context, type Reply, type Route } from "./context";
import { FaultTable, faultAction, type Fault } from "./faults";
import { defaultFixturePath, loadFixture, type Fixture } from "./fixture";
import { MirrorTable } from "./mirrors";
import { clientRoutes } from "./routes/client";
import { inviteRoutes } from "./routes/invite";
import { orderRoutes } from "./routes/orders";
import { pageRoutes } from "./routes/pages";
import { passportRoutes } from "./routes/passport";
import { ticketRoutes } from "./routes/tickets";
import { userRoutes } from "./routes/user";
import { ServiceRefusal, ServiceState } from "./state";
import { lineServers, subscriptionBody, type LineServer } from "./subscription";
import { makeTestCertificates, type TestCertificates } from "./tls";

export type { Fault } from "./faults";
export type { RecordedRequest } from "./admin";
export type { LineServer } from "./subscription";

export interface FakeServiceOptions {
  /** A fixture object or the path of a fixture file (default: fixtures/default.json). */
  fixture?: Fixture | string;
  /** Loopback addresses to listen on (default ["127.0.0.1"]). */
  addresses?: string[];
  /** HTTP port, the same on every address (default: any free one). */
  port?: number;
  /** Also serve HTTPS (default false). */
  https?: boolean;
  /** HTTPS port, the same on every address (default: any free one). */
  httpsPort?: number;
  /** Host names in the server certificate besides the listen addresses. */
  tlsNames?: string[];
  /** Folder for the test CA and certificate (default: a new temporary folder). */
  tlsDir?: string;
  /** Where the subscription's outbounds point, line by line (default 127.0.0.1 and the fixture's ports). */
  lineServers?: LineServer[];
  /** Fault switches set from the start, by route. */
  faults?: Record<string, Fault>;
  /** One line per request (method and path without query) and per failure. */
  log?: (line: string) => void;
}

export interface FakeService {
  readonly addresses: string[];
  readonly port: number;
  readonly httpsPort: number | null;
  /** The test CA that signed the HTTPS certificate (PEM file and text), or null without HTTPS. */
  readonly caFile: string | null;
  readonly caPem: string | null;
  readonly state: ServiceState;
  readonly faults: FaultTable;
  readonly mirrors: MirrorTable;
  /** "http://<address>:<port>" (first address by default). */
  url(address?: string): string;
  /** "https://<host>:<httpsPort>" (first address by default). */
  httpsUrl(host?: string): string;
  requests(): RecordedRequest[];
  clearRequests(): void;
  /** Back to the fixture; faults, mirror changes and the request log are cleared too. */
  reset(): void;
  close(): Promise<void>;
}

export const defaultTlsNames = ["api.orvyn.test", "oss.orvyn.test", "localhost"];

const allRoutes: Route[] = [
  ...passportRoutes,
  ...userRoutes,
  ...orderRoutes,
  ...inviteRoutes,
  ...ticketRoutes,
  ...clientRoutes,
  ...pageRoutes,
];

const maxBodyBytes = 1 << 20;

function plainAddress(address: string | undefined): string {
  return (address ?? "").replace(/^::ffff:/, "");
}

function readBody(req: http.IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > maxBodyBytes) {
        reject(new ServiceRefusal("请求过大", 413));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function flatHeaders(headers: http.IncomingHttpHeaders): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (value !== undefined) {
      out[name] = Array.isArray(value) ? value.join(", ") : value;
    }
  }
  return out;
}

// The page may also run in an ordinary browser (development, layout checks), where its calls
// are cross-origin: every answer allows any origin, and preflights are answered here.
function corsHeaders(req: http.IncomingMessage): Record<string, string> {
  return req.headers.origin === undefined ? {} : { "Access-Control-Allow-Origin": "*" };
}

function preflight(req: http.IncomingMessage): Reply {
  const asked = req.headers["access-control-request-headers"];
  return {
    status: 204,
    body: "",
    headers: {
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE",
      ...(asked === undefined ? {} : { "Access-Control-Allow-Headers": asked }),
      "Access-Control-Max-Age": "600",
    },
  };
}

/** How an answer travels: whole (default), cut short, or dripped out. */
interface Delivery {
  truncate?: boolean;
  dripMs?: number;
  dripBytes?: number;
}

function send(
  res: http.ServerResponse,
  reply: Reply,
  req: http.IncomingMessage,
  delivery: Delivery = {},
): void {
  if (res.headersSent || res.destroyed) {
    return;
  }
  const body = Buffer.from(reply.body, "utf8");
  res.writeHead(reply.status, {
    ...(reply.headers ?? {}),
    ...corsHeaders(req),
    "Content-Length": String(body.length),
  });
  const sent = delivery.truncate ? body.subarray(0, Math.floor(body.length / 2)) : body;
  const finish = () => {
    if (delivery.truncate) {
      res.socket?.destroy(); // the announced length never arrives
    } else {
      res.end();
    }
  };
  if (!delivery.dripMs) {
    res.write(sent);
    finish();
    return;
  }
  const piece = delivery.dripBytes ?? 16;
  let offset = 0;
  const timer = setInterval(() => {
    if (res.destroyed) {
      clearInterval(timer);
      return;
    }
    if (offset >= sent.length) {
      clearInterval(timer);
      finish();
      return;
    }
    res.write(sent.subarray(offset, offset + piece));
    offset += piece;
  }, delivery.dripMs);
  res.on("close", () => clearInterval(timer));
}

type AnyServer = http.Server | https.Server;

function listenOn(server: AnyServer, address: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    const onError = (error: Error) => reject(error);
    server.once("error", onError);
    server.listen(port, address, () => {
      server.off("error", onError);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function closeServer(server: AnyServer): Promise<void> {
  return new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
}

/** Listens with one server per address, all on the same port; a free port is found when `port` is 0. */
async function listenAll(
  make: () => AnyServer,
  addresses: string[],
  port: number,
): Promise<{ servers: AnyServer[]; port: number }> {
  for (let tries = 0; tries < 20; tries += 1) {
    const servers: AnyServer[] = [];
    try {
      let chosen = port;
      for (const address of addresses) {
        const server = make();
        servers.push(server);
        chosen = await listenOn(server, address, chosen);
      }
      return { servers, port: chosen };
    } catch (error) {
      await Promise.all(servers.map((s) => (s.listening ? closeServer(s) : Promise.resolve())));
      if (port !== 0 || (error as NodeJS.ErrnoException).code !== "EADDRINUSE") {
        throw error;
      }
    }
  }
  throw new Error("no port free on every listen address");
}

export async function startFakeService(options: FakeServiceOptions = {}): Promise<FakeService> {
  const fixture =
    typeof options.fixture === "object"
      ? options.fixture
      : loadFixture(options.fixture ?? defaultFixturePath);
  const addresses = options.addresses && options.addresses.length > 0 ? options.addresses : ["127.0.0.1"];
  const log = options.log ?? (() => undefined);
  const state = new ServiceState(fixture);
  const faults = new FaultTable();
  let mirrors = new MirrorTable(fixture.mirrors, addresses);
  const requests: RecordedRequest[] = [];
  const lines = (): LineServer[] => lineServers(state.servers, options.lineServers);
  const seedFaults = () => {
    for (const [route, fault] of Object.entries(options.faults ?? {})) {
      faults.set(route, fault);
    }
  };
  seedFaults();

  let httpPort = 0;
  let httpsPort: number | null = null;
  let certificates: TestCertificates | null = null;

  const controls: ServiceControls = {
    state,
    faults,
    get mirrors() {
      return mirrors;
    },
    requests,
    info: () => ({ addresses, port: httpPort, httpsPort, caFile: certificates?.caFile ?? null }),
    reset: () => {
      state.reset();
      faults.clear();
      seedFaults();
      mirrors = new MirrorTable(fixture.mirrors, addresses);
      requests.length = 0;
    },
  };

  const handle = async (req: http.IncomingMessage, res: http.ServerResponse, tls: boolean) => {
    const localAddress = plainAddress(req.socket.localAddress);
    const localPort = req.socket.localPort ?? 0;
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    const method = req.method ?? "GET";
    let bodyText: string;
    try {
      bodyText = await readBody(req);
    } catch (error) {
      if (error instanceof ServiceRefusal) {
        send(res, refusal(error, false), req);
      }
      return;
    }
    const ctx: Context = {
      method,
      pathname: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      bodyText,
      state,
      origin: `${tls ? "https" : "http"}://${localAddress}:${localPort}`,
      subscription: () => subscriptionBody(state.servers, lines()),
      log,
    };
    let delivery: Delivery = {};
    const reply = async (): Promise<Reply | "reset" | "hang"> => {
      if (method === "OPTIONS" && req.headers["access-control-request-method"] !== undefined) {
        return preflight(req);
      }
      if (url.pathname.startsWith("/__admin/")) {
        return handleAdmin(ctx, controls);
      }
      requests.push({
        method,
        path: `${url.pathname}${url.search}`,
        pathname: url.pathname,
        headers: flatHeaders(req.headers),
        body: bodyText,
        localAddress,
        localPort,
        tls,
      });
      log(`${method} ${url.pathname} on ${localAddress}`);
      const fault = faults.take(url.pathname, localAddress);
      if (fault) {
        delivery = { truncate: fault.truncate, dripMs: fault.dripMs, dripBytes: fault.dripBytes };
        if (fault.delayMs) {
          await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
        }
        const action = faultAction(fault);
        if (action.kind === "reset" || action.kind === "hang") {
          return action.kind;
        }
        if (action.kind === "answer") {
          return { status: action.status, body: action.body, headers: action.headers };
        }
      }
      const mirror = method === "GET" ? mirrors.get(url.pathname) : undefined;
      if (mirror) {
        return { status: mirror.status, body: mirror.body, headers: { "Content-Type": "application/json" } };
      }
      const matches = allRoutes.filter((r) => r.path === url.pathname);
      const route = matches.find((r) => r.method === method);
      if (!route) {
        return matches.length > 0
          ? { status: 405, body: JSON.stringify({ message: "Method Not Allowed" }) }
          : { status: 404, body: JSON.stringify({ message: "Not Found" }) };
      }
      return route.handler(ctx);
    };
    try {
      const result = await reply();
      if (result === "reset") {
        const socket = req.socket as Socket & { resetAndDestroy?: () => void };
        if (socket.resetAndDestroy) {
          socket.resetAndDestroy();
        } else {
          socket.destroy();
        }
      } else if (result !== "hang") {
        send(res, result, req, delivery);
      }
    } catch (error) {
      if (error instanceof ServiceRefusal) {
        send(res, refusal(error, url.pathname.startsWith("/api/v2/passport/")), req, delivery);
      } else {
        log(`error on ${method} ${url.pathname}: ${(error as Error).stack ?? String(error)}`);
        send(res, { status: 500, body: JSON.stringify({ message: "服务器错误" }) }, req);
      }
    }
  };

  const http1 = await listenAll(
    () => http.createServer((req, res) => void handle(req, res, false)),
    addresses,
    options.port ?? 0,
  );
  httpPort = http1.port;
  const servers: AnyServer[] = [...http1.servers];

  if (options.https) {
    certificates = makeTestCertificates(
      [...(options.tlsNames ?? defaultTlsNames), ...addresses],
      options.tlsDir,
    );
    const tlsOptions = { cert: certificates.certPem, key: certificates.keyPem };
    try {
      const secure = await listenAll(
        () => https.createServer(tlsOptions, (req, res) => void handle(req, res, true)),
        addresses,
        options.httpsPort ?? 0,
      );
      httpsPort = secure.port;
      servers.push(...secure.servers);
    } catch (error) {
      await Promise.all(servers.map(closeServer));
      throw error;
    }
  }

  const first = addresses[0] ?? "127.0.0.1";
  const hostPart = (host: string) => (host.includes(":") ? `[${host}]` : host);
  return {
    addresses,
    port: httpPort,
    httpsPort,
    caFile: certificates?.caFile ?? null,
    caPem: certificates?.caPem ?? null,
    state,
    faults,
    get mirrors() {
      return mirrors;
    },
    url: (address = first) => `http://${hostPart(address)}:${httpPort}`,
    httpsUrl: (host = first) => {
      if (httpsPort === null) {
        throw new Error("the fake service was started without HTTPS");
      }
      return `https://${hostPart(host)}:${httpsPort}`;
    },
    requests: () => [...requests],
    clearRequests: () => {
      requests.length = 0;
    },
    reset: () => controls.reset(),
    close: async () => {
      await Promise.all(servers.map(closeServer));
      if (certificates && options.tlsDir === undefined) {
        rmSync(certificates.dir, { recursive: true, force: true });
      }
    },
  };
}
