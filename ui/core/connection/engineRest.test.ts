// The REST client against a real loopback server: the run's secret goes with every call, and
// an engine that accepts a call but never finishes answering is given up on at the time limit.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createEngineRest, REST_CALL_LIMIT_MS, RestTimeoutError, type FetchLike } from "./engineRest";

const SECRET = "0123456789abcdef0123456789abcdef";

let server: Server | null = null;

afterEach(async () => {
  vi.useRealTimers();
  if (server) {
    server.closeAllConnections();
    await new Promise((resolve) => server!.close(resolve));
    server = null;
  }
});

async function listen(handler: (req: IncomingMessage, res: ServerResponse) => void): Promise<number> {
  server = createServer(handler);
  await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
  return (server.address() as AddressInfo).port;
}

describe("engine REST client", () => {
  it("sends the secret and a JSON body, and reads a JSON answer (or null for any other body)", async () => {
    const seen: { method?: string; auth?: string; type?: string; body: string }[] = [];
    const port = await listen((req, res) => {
      let body = "";
      req.on("data", (chunk: Buffer) => (body += chunk.toString()));
      req.on("end", () => {
        seen.push({
          method: req.method,
          auth: req.headers.authorization,
          type: req.headers["content-type"],
          body,
        });
        if (req.url === "/configs") {
          res.writeHead(200, { "Content-Type": "application/json" }).end('{"mode":"Rule"}');
        } else {
          res.writeHead(404).end("not found");
        }
      });
    });
    const rest = createEngineRest({ port, secret: SECRET }, (url, init) => fetch(url, init));
    expect(await rest.request("GET", "/configs")).toEqual({ status: 200, ok: true, json: { mode: "Rule" } });
    expect(await rest.request("PUT", "/proxies/x", { name: "HK" })).toEqual({
      status: 404,
      ok: false,
      json: null,
    });
    expect(seen).toEqual([
      { method: "GET", auth: `Bearer ${SECRET}`, type: undefined, body: "" },
      { method: "PUT", auth: `Bearer ${SECRET}`, type: "application/json", body: '{"name":"HK"}' },
    ]);
  });

  it.each([
    ["never answers", (_req: IncomingMessage, _res: ServerResponse) => undefined],
    [
      "sends its headers and then stalls the body",
      (_req: IncomingMessage, res: ServerResponse) => {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.write('{"mode":');
      },
    ],
  ])("gives up on an engine that %s at the call's limit", async (_name, handler) => {
    let aborted = false;
    const port = await listen((req, res) => {
      req.on("close", () => (aborted = true));
      handler(req, res);
    });
    const rest = createEngineRest({ port, secret: SECRET }, (url, init) => fetch(url, init));
    const call = rest.request("GET", "/configs", undefined, { timeoutMs: 150 });
    await expect(call).rejects.toBeInstanceOf(RestTimeoutError);
    await expect(call).rejects.toThrow("engine REST GET /configs timed out after 150 ms");
    // The request is aborted, not left open on the engine.
    await vi.waitFor(() => expect(aborted).toBe(true));
  });

  it("has a default limit of a few seconds", async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const hanging: FetchLike = (_url, init) => {
      signal = init.signal ?? undefined;
      return new Promise<Response>(() => undefined);
    };
    const rest = createEngineRest({ port: 9090, secret: SECRET }, hanging);
    const outcome = rest.request("GET", "/proxies").then(
      () => "answered",
      (error: unknown) => (error instanceof RestTimeoutError ? "timed out" : "failed"),
    );
    await vi.advanceTimersByTimeAsync(REST_CALL_LIMIT_MS - 1);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("timed out");
    expect(signal?.aborted).toBe(true);
    expect(REST_CALL_LIMIT_MS).toBeLessThanOrEqual(5_000);
  });

  it("passes a refused connection on as the fetch's own failure", async () => {
    const port = await listen(() => undefined);
    server!.close();
    server = null;
    const rest = createEngineRest({ port, secret: SECRET }, (url, init) => fetch(url, init));
    await expect(rest.request("GET", "/proxies")).rejects.toBeInstanceOf(TypeError);
  });
});
