// The fake account service itself: listening on several addresses, the admin route and its
// fault switches, mirror files, HTTPS with the throw-away CA, and state changes.

import * as http from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createPassportHttpStandIn } from "../../tests/support/passportHttpStandIn";
import { loadFixture, resolveTimes } from "./fixture";
import { startFakeService, type FakeService } from "./server";

const addresses = ["127.0.3.2", "127.0.3.3"];
let service: FakeService;

interface Answer {
  status: number;
  body: string;
  headers: http.IncomingHttpHeaders;
}

function call(
  method: string,
  path: string,
  options: { address?: string; body?: unknown; headers?: Record<string, string>; timeoutMs?: number } = {},
): Promise<Answer> {
  const text = options.body === undefined ? undefined : JSON.stringify(options.body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: options.address ?? addresses[0],
        port: service.port,
        path,
        method,
        agent: false,
        headers: { "Content-Type": "application/json", ...(options.headers ?? {}) },
        timeout: options.timeoutMs ?? 5_000,
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () =>
          resolve({
            status: res.statusCode ?? 0,
            body: Buffer.concat(chunks).toString("utf8"),
            headers: res.headers,
          }),
        );
        res.on("error", reject);
      },
    );
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end(text);
  });
}

async function setFault(route: string, fault: unknown): Promise<Answer> {
  return call("POST", "/__admin/faults", { body: { route, fault } });
}

async function signIn(email = "demo@orvyn.test", password = "orvyn-demo-1"): Promise<string> {
  const answer = await call("POST", "/api/v2/passport/auth/login", { body: { email, password } });
  return (JSON.parse(answer.body) as { data: { auth_data: string } }).data.auth_data;
}

beforeAll(async () => {
  service = await startFakeService({ addresses, https: true });
});

afterAll(async () => {
  await service.close();
});

beforeEach(async () => {
  await call("POST", "/__admin/reset");
});

describe("listening", () => {
  it("answers on every address with the same port and records where each request arrived", async () => {
    for (const address of addresses) {
      expect((await call("GET", "/api/v1/guest/comm/config", { address })).status).toBe(200);
    }
    expect(service.requests().map((r) => r.localAddress)).toEqual(addresses);
    const health = JSON.parse((await call("GET", "/__admin/health")).body) as {
      port: number;
      addresses: string[];
    };
    expect(health).toMatchObject({ port: service.port, addresses });
  });

  it("serves HTTPS with a certificate for the API host name, signed by its test CA", async () => {
    const relay = createPassportHttpStandIn({ ca: service.caPem ?? "" });
    const answer = (await relay.transport("passport_http", {
      url: `https://api.orvyn.test:${service.httpsPort}/oss-a/config.json`,
      method: "GET",
      headers: {},
      body: null,
      resolveIp: addresses[1],
    })) as { status: number; body: string };
    expect(answer.status).toBe(200);
    expect(JSON.parse(answer.body)).toEqual({ api: addresses });
    const untrusted = createPassportHttpStandIn();
    await expect(
      untrusted.transport("passport_http", {
        url: `https://api.orvyn.test:${service.httpsPort}/oss-a/config.json`,
        method: "GET",
        headers: {},
        resolveIp: addresses[1],
      }),
    ).rejects.toThrow(/^connect_failed: /);
  });

  it("answers unknown paths with 404 and wrong methods with 405", async () => {
    expect((await call("GET", "/api/v1/nothing")).status).toBe(404);
    expect((await call("GET", "/api/v2/passport/auth/login")).status).toBe(405);
  });
});

describe("fault switches over the admin route", () => {
  const route = "/api/v1/guest/comm/config";

  it.each([
    ["a status", { status: 503 }, 503, '{"message":"fault"}'],
    ["a status and body", { status: 401, body: '{"message":"expired"}' }, 401, '{"message":"expired"}'],
    ["a body alone", { body: "" }, 200, ""],
    ["an envelope failure", { envelopeFailure: " down " }, 200, '{"status":0,"message":" down "}'],
  ])("answers with %s", async (_name, fault, status, body) => {
    expect((await setFault(route, fault)).status).toBe(200);
    const answer = await call("GET", route);
    expect([answer.status, answer.body]).toEqual([status, body]);
  });

  it("sends a redirect with its location", async () => {
    await setFault(route, { status: 302, body: "", headers: { Location: "https://elsewhere.test/" } });
    const answer = await call("GET", route);
    expect([answer.status, answer.headers.location]).toEqual([302, "https://elsewhere.test/"]);
  });

  it("resets the connection", async () => {
    await setFault(route, { reset: true });
    await expect(call("GET", route)).rejects.toThrow(/ECONNRESET|socket hang up/);
  });

  it("hangs until the client gives up", async () => {
    await setFault(route, { hang: true });
    await expect(call("GET", route, { timeoutMs: 300 })).rejects.toThrow("timed out");
  });

  it("cuts an answer short after announcing its whole length", async () => {
    await setFault(route, {
      body: '{"data":{"email_whitelist_suffix":["a.test","b.test"]}}',
      truncate: true,
    });
    await expect(call("GET", route)).rejects.toThrow(/aborted|socket hang up|ECONNRESET/);
  });

  it("drips an answer out piece by piece, whole in the end", async () => {
    const body = JSON.stringify({ data: { email_whitelist_suffix: ["drip.test"] } });
    await setFault(route, { body, dripMs: 20, dripBytes: 8 });
    const started = Date.now();
    const answer = await call("GET", route);
    expect([answer.status, answer.body]).toEqual([200, body]);
    expect(Date.now() - started).toBeGreaterThanOrEqual(Math.floor(body.length / 8) * 20 - 20);
  });

  it("refuses a drip piece of no bytes", async () => {
    const answer = await setFault(route, { dripMs: 10, dripBytes: 0 });
    expect(answer.status).toBe(400);
    expect(answer.body).toContain("dripBytes");
  });

  it("delays the answer", async () => {
    await setFault(route, { delayMs: 200 });
    const started = Date.now();
    expect((await call("GET", route)).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(190);
  });

  it("applies only on the given addresses and only the given number of times", async () => {
    await setFault(route, { status: 500, addresses: [addresses[1]], times: 2 });
    const statuses = [];
    for (const address of [addresses[0], addresses[1], addresses[0], addresses[1], addresses[1]]) {
      statuses.push((await call("GET", route, { address })).status);
    }
    expect(statuses).toEqual([200, 500, 200, 500, 200]);
    expect(JSON.parse((await call("GET", "/__admin/faults")).body)).toEqual({});
  });

  it("applies the catch-all switch to every route but the admin ones", async () => {
    await setFault("*", { status: 500 });
    expect((await call("GET", route)).status).toBe(500);
    expect((await call("GET", "/oss-a/config.json")).status).toBe(500);
    expect((await call("GET", "/__admin/health")).status).toBe(200);
    await call("DELETE", "/__admin/faults");
    expect((await call("GET", route)).status).toBe(200);
  });

  it.each([
    [{ route, fault: { status: "500" } }, 'fault "status" must be a whole number'],
    [{ route, fault: { stauts: 500 } }, 'unknown fault key "stauts"'],
    [{ route, fault: { times: 0 } }, 'fault "times" must be at least 1'],
    [{ fault: { status: 500 } }, '"route" is required'],
  ])("refuses a bad switch %j with a clear message", async (body, message) => {
    const answer = await call("POST", "/__admin/faults", { body });
    expect(answer.status).toBe(400);
    expect((JSON.parse(answer.body) as { message: string }).message).toContain(message);
  });
});

describe("mirror files", () => {
  it("serves the service's own addresses, takes a replacement, and forgets it on reset", async () => {
    expect(JSON.parse((await call("GET", "/oss-b/config.json")).body)).toEqual({ api: addresses });
    await call("PUT", "/__admin/mirrors", {
      body: { path: "/oss-b/config.json", status: 404, body: "gone" },
    });
    expect(await call("GET", "/oss-b/config.json")).toMatchObject({ status: 404, body: "gone" });
    await call("POST", "/__admin/reset");
    expect((await call("GET", "/oss-b/config.json")).status).toBe(200);
  });
});

describe("state changes", () => {
  it("issues e-mail codes that registration checks", async () => {
    await call("POST", "/api/v2/passport/comm/sendEmailVerify", { body: { email: "x@orvyn.test" } });
    expect(JSON.parse((await call("GET", "/__admin/email-codes")).body)).toEqual({
      "x@orvyn.test": "246810",
    });
    const wrong = await call("POST", "/api/v2/passport/auth/register", {
      body: { email: "x@orvyn.test", password: "pass-1234", email_code: "000000" },
    });
    expect(JSON.parse(wrong.body)).toMatchObject({ status: 0, message: "邮箱验证码有误" });
    const right = await call("POST", "/api/v2/passport/auth/register", {
      body: { email: "x@orvyn.test", password: "pass-1234", email_code: "246810" },
    });
    const registered = JSON.parse(right.body) as { status: number; data: { auth_data: unknown } };
    expect(registered.status).toBe(1);
    expect(typeof registered.data.auth_data).toBe("string");
  });

  it("lets the admin route pay an order and post a staff reply", async () => {
    const auth = await signIn();
    const headers = { Authorization: auth };
    const saved = await call("POST", "/api/v1/user/order/save", {
      headers,
      body: { plan_id: 1, period: "month_price" },
    });
    const tradeNo = (JSON.parse(saved.body) as { data: string }).data;
    await call("POST", "/__admin/orders/status", { body: { trade_no: tradeNo, status: 3 } });
    const check = await call("GET", `/api/v1/user/order/check?trade_no=${tradeNo}`, { headers });
    expect(JSON.parse(check.body)).toEqual({ data: 3 });
    const subscription = JSON.parse((await call("GET", "/api/v1/user/getSubscribe", { headers })).body) as {
      data: { plan_id: number };
    };
    expect(subscription.data.plan_id).toBe(1);

    await call("POST", "/__admin/tickets/reply", { body: { id: 1, message: "已处理" } });
    const ticket = JSON.parse((await call("GET", "/api/v1/user/ticket/fetch?id=1", { headers })).body) as {
      data: { reply_status: number; message: { message: string; is_me: boolean }[] };
    };
    expect(ticket.data.reply_status).toBe(1);
    expect(ticket.data.message.at(-1)).toMatchObject({ message: "已处理", is_me: false });
  });

  it("refuses account calls without a live session", async () => {
    const answer = await call("GET", "/api/v2/user/info", { headers: { Authorization: "Bearer forged" } });
    expect(answer.status).toBe(403);
  });
});

describe("fixtures", () => {
  it("resolves relative times to Unix seconds", () => {
    expect(resolveTimes({ a: "now", b: ["now+2d", "now-3h"], c: "nowhere", d: 5 }, 1_000_000)).toEqual({
      a: 1_000_000,
      b: [1_000_000 + 2 * 86400, 1_000_000 - 3 * 3600],
      c: "nowhere",
      d: 5,
    });
  });

  it("names the file of a broken fixture", () => {
    expect(() => loadFixture("/nonexistent/fixture.json")).toThrow(/^fixture \/nonexistent\/fixture\.json: /);
  });
});
