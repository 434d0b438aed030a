import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { EngineRest, RestAnswer } from "../connection/types";
import type { BoardLine } from "../lines/boardLine";
import { fixtureText } from "../testdata/load";
import { tcpTestLines, urlTestLines } from "./lineTests";
import { lookupPublicAddress, type PublicAddressServices } from "./publicAddress";
import { classifyTestError, runWithConcurrency } from "./results";

const line = (id: number, name: string, type = "vless"): BoardLine => ({
  id,
  name,
  type,
  tags: [],
  isOnline: true,
  rate: 1,
});

describe("classifyTestError", () => {
  it.each([
    ["Timeout", "timeout"],
    ["connection timed out", "timeout"],
    ["TIMEOUT after 5000ms", "timeout"],
    ["Connection refused", "error"],
    ["An error occurred in the delay test", "error"],
    ["", "error"],
  ])("%j → %s", (text, kind) => {
    expect(classifyTestError(text)).toBe(kind);
  });
});

describe("runWithConcurrency", () => {
  it("twelve items with eight workers start eight, then the ninth when the first ends", async () => {
    const started: number[] = [];
    const finish = new Map<number, () => void>();
    const run = runWithConcurrency(
      Array.from({ length: 12 }, (_, i) => i),
      8,
      (i) =>
        new Promise<void>((resolve) => {
          started.push(i);
          finish.set(i, resolve);
        }),
    );
    await Promise.resolve();
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    finish.get(0)!();
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    for (let i = 1; i < 12; i++) {
      await new Promise((r) => setTimeout(r, 0));
      finish.get(i)?.();
    }
    for (const f of finish.values()) f();
    await run;
    expect(started).toHaveLength(12);
  });

  it("runs nothing for an empty list", async () => {
    let calls = 0;
    await runWithConcurrency([], 5, () => {
      calls++;
      return Promise.resolve();
    });
    expect(calls).toBe(0);
  });
});

type Listing = "ok" | "unauthorized" | "refused" | "timed out";

// An engine REST interface answering from a table, recording the requests and their limits.
function engine(
  delays: Record<string, RestAnswer>,
  listing: Listing | boolean = "ok",
): EngineRest & { paths: string[]; limits: (number | undefined)[] } {
  const paths: string[] = [];
  const limits: (number | undefined)[] = [];
  const mode = listing === true ? "ok" : listing === false ? "unauthorized" : listing;
  return {
    paths,
    limits,
    request(_method, path, _body, options) {
      paths.push(path);
      limits.push(options?.timeoutMs);
      if (path === "/proxies") {
        if (mode === "refused") return Promise.reject(new TypeError("fetch failed: connect ECONNREFUSED"));
        if (mode === "timed out")
          return Promise.reject(new Error("engine REST GET /proxies timed out after 3000 ms"));
        return Promise.resolve({
          status: mode === "ok" ? 200 : 401,
          ok: mode === "ok",
          json: { proxies: { "HK-1": {}, "JP-1": {}, "proxy-selector": {} } },
        });
      }
      const name = decodeURIComponent(path.split("/")[2] ?? "");
      const answer = delays[name];
      return answer ? Promise.resolve(answer) : Promise.reject(new TypeError("fetch failed"));
    },
  };
}

describe("urlTestLines", () => {
  const body = fixtureText("urltest-auto.json");
  const base = { clientToken: "tok", fetchSubscribe: () => Promise.resolve(body) };

  it("measures each line through the engine and classifies failures", async () => {
    const rest = engine({
      "HK-1": { status: 200, ok: true, json: { delay: 0 } },
      "JP-1": { status: 504, ok: false, json: { message: "Timeout" } },
    });
    const progress: [number, unknown][] = [];
    const results = await urlTestLines({
      ...base,
      rest,
      lines: [line(1, "HK-1"), line(2, "HK-2"), line(3, "JP-1"), line(4, "Nowhere", "trojan")],
      timeoutMs: 3000,
      checkUrl: "http://check.test/generate_204",
      onProgress: (id, r) => progress.push([id, r]),
    });
    expect(Object.fromEntries(results)).toEqual({
      1: "error",
      2: "unavailable",
      3: "timeout",
      4: "unavailable",
    });
    // HK-2 is in the subscription but not in the engine: no request for it.
    expect(rest.paths).toEqual([
      "/proxies",
      "/proxies/HK-1/delay?timeout=3000&url=http%3A%2F%2Fcheck.test%2Fgenerate_204",
      "/proxies/JP-1/delay?timeout=3000&url=http%3A%2F%2Fcheck.test%2Fgenerate_204",
    ]);
    expect(progress).toHaveLength(4);
    // A delay call may last as long as the engine's own test, and a margin more.
    expect(rest.limits.slice(1)).toEqual([5000, 5000]);
  });

  it("takes a positive delay as the result", async () => {
    const rest = engine({ "HK-1": { status: 200, ok: true, json: { delay: 87 } } });
    const results = await urlTestLines({ ...base, rest, lines: [line(1, "HK-1")] });
    expect(results.get(1)).toBe(87);
  });

  it.each([
    ["a blank token", { clientToken: " " }, "未保存 client token，无法拉取订阅"],
    [
      "a share-URI body",
      { fetchSubscribe: () => Promise.resolve("vless://x@h:1#HK-1") },
      "当前订阅形态不支持 URL 检测",
    ],
    ["a broken body", { fetchSubscribe: () => Promise.resolve("{ not json") }, "当前订阅形态不支持 URL 检测"],
  ])("fails with %s", async (_name, override, message) => {
    await expect(
      urlTestLines({ ...base, ...override, rest: engine({}), lines: [line(1, "HK-1")] }),
    ).rejects.toThrow(message);
  });

  it.each<Listing>(["unauthorized", "refused", "timed out"])(
    "fails with the not-connected text when the engine's listing is %s",
    async (listing) => {
      const rest = engine({}, listing);
      await expect(urlTestLines({ ...base, rest, lines: [line(1, "HK-1")] })).rejects.toThrow(
        new Error("Clash API 不可用，请确认 VPN 已连接"),
      );
      expect(rest.paths).toEqual(["/proxies"]);
    },
  );
});

describe("tcpTestLines", () => {
  it("pings each outbound line's first hop and classifies failures", async () => {
    const body = fixtureText("urltest-auto.json");
    const pinged: string[] = [];
    const results = await tcpTestLines({
      clientToken: "tok",
      fetchSubscribe: () => Promise.resolve(body),
      lines: [line(1, "HK-1"), line(2, "HK-2"), line(3, "JP-1"), line(4, "Nowhere", "trojan")],
      timeoutMs: 1500,
      tcpPing: (host, port, timeout) => {
        pinged.push(`${host}:${port}/${timeout}`);
        if (host.startsWith("hk1")) return Promise.resolve(42);
        if (host.startsWith("hk2")) return Promise.reject(new Error("Connection refused"));
        return Promise.reject(new Error("connection timed out"));
      },
    });
    expect(Object.fromEntries(results)).toEqual({ 1: 42, 2: "error", 3: "timeout", 4: "unavailable" });
    expect(pinged.sort()).toEqual([
      "hk1.example.net:443/1500",
      "hk2.example.net:443/1500",
      "jp1.example.net:443/1500",
    ]);
  });

  it("refuses a share-URI subscription", async () => {
    await expect(
      tcpTestLines({
        clientToken: "tok",
        fetchSubscribe: () => Promise.resolve("ss://x@h:1#A"),
        lines: [],
        tcpPing: () => Promise.resolve(1),
      }),
    ).rejects.toThrow("当前订阅形态不支持 TCP 检测");
  });
});

describe("lookupPublicAddress", () => {
  let server: http.Server;
  let base = "";
  const answers = new Map<string, { status: number; body: string }>();
  const seen: { url: string; accept: string | undefined }[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      const key = `${req.url}`;
      seen.push({ url: key, accept: req.headers.accept });
      const a = answers.get(key) ?? { status: 404, body: "" };
      res.writeHead(a.status, { "Content-Type": "text/plain" });
      res.end(a.body);
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => server.close());

  // Each service gets a path prefix of its own on the one local server.
  const services = (): PublicAddressServices => ({
    ipv4: { text: `${base}/t4`, json: `${base}/j4` },
    ipv6: { text: `${base}/t6`, json: `${base}/j6` },
  });

  it("takes the text service's trimmed address", async () => {
    answers.clear();
    answers.set("/t4/ip", { status: 200, body: " 203.0.113.7\n" });
    expect(await lookupPublicAddress("ipv4", { services: services() })).toBe("203.0.113.7");
    expect(seen.at(-1)).toEqual({ url: "/t4/ip", accept: "text/plain" });
  });

  it("moves on when a service answers the wrong family, and reads the JSON service's ip", async () => {
    answers.clear();
    answers.set("/t6/ip", { status: 200, body: "203.0.113.7" });
    answers.set("/j6/?format=json", { status: 200, body: '{"ip":"2001:db8::1"}' });
    expect(await lookupPublicAddress("ipv6", { services: services() })).toBe("2001:db8::1");
    expect(seen.at(-1)).toEqual({ url: "/j6/?format=json", accept: "application/json" });
  });

  it("passes the last failure on when both fail", async () => {
    answers.clear();
    answers.set("/t4/ip", { status: 200, body: "256.1.1.1" });
    answers.set("/j4/?format=json", { status: 503, body: "" });
    await expect(lookupPublicAddress("ipv4", { services: services() })).rejects.toThrow(
      "IP lookup failed: HTTP 503",
    );
    answers.set("/j4/?format=json", { status: 200, body: '{"ip":"::1"}' });
    await expect(lookupPublicAddress("ipv4", { services: services() })).rejects.toThrow(
      "IP lookup returned an invalid ipv4 address",
    );
  });
});
