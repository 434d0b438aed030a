// The real program in a WebDriver session: page, bridge, window size, origin.
import { existsSync, readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocketServer } from "ws";
import { findAppPid, makeSandbox, processAlive, waitFor, type Sandbox } from "./support/desktop";
import { invokeFromPage, startSession, waitForPage, type DriverSession } from "./support/webdriver";

/** Listens on 127.0.0.1:port, waiting a while for the port when another program holds it. */
async function listenOn(server: http.Server, port: number): Promise<void> {
  await waitFor(
    `127.0.0.1:${port}`,
    () =>
      new Promise<boolean>((resolve) => {
        const onError = () => resolve(false);
        server.once("error", onError);
        server.listen(port, "127.0.0.1", () => {
          server.off("error", onError);
          resolve(true);
        });
      }),
    30_000,
  );
}

describe("main window under WebDriver", () => {
  let sb: Sandbox;
  let session: DriverSession;
  let server: http.Server;
  let wss: WebSocketServer;
  let other: http.Server;
  let otherWss: WebSocketServer;
  const seen: string[] = [];
  const seenElsewhere: string[] = [];

  beforeAll(async () => {
    // The engine's REST and traffic interface (127.0.0.1:9090), answering any origin as the
    // engine does; and the same service on another port, which the page's policy does not allow.
    server = http.createServer((req, res) => {
      seen.push(`${req.method} ${req.url} origin=${req.headers.origin ?? ""}`);
      if (req.method === "OPTIONS") {
        res.writeHead(200, {
          "Access-Control-Allow-Origin": "*",
          "Access-Control-Allow-Methods": req.headers["access-control-request-method"] ?? "GET",
          "Access-Control-Allow-Headers": req.headers["access-control-request-headers"] ?? "",
        });
        res.end();
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      res.end(JSON.stringify({ mode: "Rule" }));
    });
    wss = new WebSocketServer({ server });
    wss.on("connection", (ws) => ws.send(JSON.stringify({ up: 1, down: 2 })));
    await listenOn(server, 9090);
    other = http.createServer((req, res) => {
      seenElsewhere.push(`${req.method} ${req.url}`);
      res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": "image/gif" });
      // A 1x1 GIF: the payment-method icons come as http(s) addresses.
      res.end(Buffer.from("R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==", "base64"));
    });
    otherWss = new WebSocketServer({ server: other });
    otherWss.on("connection", () => seenElsewhere.push("websocket"));
    await new Promise<void>((r) => other.listen(0, "127.0.0.1", r));
    sb = makeSandbox();
    session = await startSession(sb);
    await waitForPage(session.driver);
  });

  afterAll(async () => {
    await session?.stop();
    wss?.close();
    server?.close();
    otherWss?.close();
    other?.close();
    sb?.cleanup();
  });

  it("serves the page from the app's own origin with Chinese text", async () => {
    // Start-up has finished: a first start lands on the sign-in route.
    const url = await session.driver.getCurrentUrl();
    expect(url).toBe("app://main/index.html#/login");
    const info = await session.driver.executeScript<{
      title: string;
      secure: boolean;
      root: string;
      logo: string | null;
      scripts: number;
      styles: number;
    }>(
      "return { title: document.title, secure: window.isSecureContext, root: document.getElementById('root').textContent, logo: document.querySelector('#root img')?.getAttribute('alt') ?? null, scripts: document.scripts.length, styles: document.querySelectorAll('link[rel=stylesheet]').length };",
    );
    expect(info).toMatchObject({ title: "ORVYN加速", secure: true, scripts: 1, styles: 1 });
    // The sign-in screen: its title in Chinese under the brand's logo.
    expect(info.root).toContain("登录");
    expect(info.logo).toBe("ORVYN加速");
  });

  it("starts signed out, remembering the install identity and keeping no credentials", async () => {
    const heading = await session.driver.executeScript<string>(
      "return document.querySelector('h1') ? document.querySelector('h1').textContent : '';",
    );
    expect(heading).toBe("登录");
    const id = await invokeFromPage(session.driver, "read_install_id");
    const settings = JSON.parse(readFileSync(path.join(sb.dataDir, "settings.json"), "utf8")) as unknown;
    expect(settings).toEqual({ appLastInstallId: id.value });
    // Read through the system's credential store (none is unlocked in this session: nothing there).
    expect(
      await invokeFromPage(session.driver, "plugin:store|get", {
        path: "settings.json",
        key: "accountAuthData",
      }),
    ).toEqual({ ok: true, value: [false, null] });
  });

  it("answers host commands through the bridge", async () => {
    expect(await invokeFromPage(session.driver, "is_elevated")).toEqual({ ok: true, value: true });
    expect(await invokeFromPage(session.driver, "relaunch_as_admin")).toEqual({
      ok: false,
      error: "relaunch_as_admin 仅 Windows 可用",
    });
    expect(await invokeFromPage(session.driver, "Is_Elevated")).toEqual({
      ok: false,
      error: "command Is_Elevated not found",
    });
    const id = await invokeFromPage(session.driver, "read_install_id");
    expect(id.ok).toBe(true);
    expect(id.value).toMatch(/^macos-\d{13}$/);
  });

  it("refuses to run programs for the page", async () => {
    const r = await invokeFromPage(session.driver, "plugin:shell|spawn", {
      program: "sh",
      args: ["-c", "id"],
    });
    expect(r).toEqual({ ok: false, error: "plugin:shell|spawn not allowed" });
  });

  it("keeps settings through the store facility in the data folder", async () => {
    const set = await invokeFromPage(session.driver, "plugin:store|set", {
      path: "settings.json",
      key: "boardClashGlobal",
      value: true,
    });
    expect(set.ok).toBe(true);
    const got = await invokeFromPage(session.driver, "plugin:store|get", {
      path: "settings.json",
      key: "boardClashGlobal",
    });
    expect(got).toEqual({ ok: true, value: [true, true] });
    const escape = await invokeFromPage(session.driver, "plugin:store|get", {
      path: "../escape.json",
      key: "x",
    });
    expect(escape).toEqual({ ok: false, error: "invalid store path: ../escape.json" });
  });

  it("reaches the engine's REST and traffic interface with fetch and a WebSocket", async () => {
    const port = (server.address() as AddressInfo).port;
    expect(port).toBe(9090);
    const result = await session.driver.executeAsyncScript<{
      status?: number;
      body?: unknown;
      msg?: string;
      error?: string;
    }>(
      `const [port, done] = arguments;
       (async () => {
         const r = await fetch("http://127.0.0.1:" + port + "/configs", { headers: { Authorization: "Bearer x" } });
         const body = await r.json();
         const msg = await new Promise((resolve, reject) => {
           const ws = new WebSocket("ws://127.0.0.1:" + port + "/traffic?token=x");
           ws.onmessage = (e) => { resolve(e.data); ws.close(); };
           ws.onerror = () => reject(new Error("websocket failed"));
         });
         return { status: r.status, body, msg };
       })().then(done, (e) => done({ error: String(e) }));`,
      port,
    );
    expect(result).toEqual({ status: 200, body: { mode: "Rule" }, msg: '{"up":1,"down":2}' });
    expect(seen.some((s) => s.startsWith("GET /configs") && s.endsWith("origin=app://main"))).toBe(true);
  });

  it("keeps its content security policy: no inline script, no eval, no other connection", async () => {
    const port = (other.address() as AddressInfo).port;
    const result = await session.driver.executeAsyncScript<Record<string, unknown>>(
      `const [port, done] = arguments;
       const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
       (async () => {
         const inline = document.createElement("script");
         inline.textContent = "window.__injected = true;";
         document.head.appendChild(inline);
         let evalResult;
         try { evalResult = String(eval("1 + 1")); } catch (e) { evalResult = e.name; }
         let fnResult;
         try { fnResult = String(new Function("return 2")()); } catch (e) { fnResult = e.name; }
         let fetchResult;
         try { await fetch("http://127.0.0.1:" + port + "/elsewhere"); fetchResult = "fetched"; }
         catch (e) { fetchResult = "refused"; }
         const wsResult = await new Promise((resolve) => {
           try {
             const ws = new WebSocket("ws://127.0.0.1:" + port + "/traffic");
             ws.onopen = () => { resolve("open"); ws.close(); };
             ws.onerror = () => resolve("refused");
           } catch (e) { resolve("refused"); }
         });
         const frameRefused = new Promise((resolve) =>
           document.addEventListener("securitypolicyviolation", (e) => {
             if (e.violatedDirective.startsWith("frame-src")) resolve();
           }));
         const frame = document.createElement("iframe");
         frame.src = "app://main/index.html";
         document.body.appendChild(frame);
         const image = (src) => new Promise((resolve) => {
           const img = new Image();
           img.onload = () => resolve("loaded");
           img.onerror = () => resolve("refused");
           img.src = src;
         });
         const dataImage = await image("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==");
         const httpImage = await image("http://127.0.0.1:" + port + "/icon.gif");
         // The frame's refusal comes as an event; without one the directive is missing below.
         await Promise.race([frameRefused, new Promise((r) => setTimeout(r, 5000))]);
         frame.remove();
         inline.remove();
         return { injected: window.__injected === true, evalResult, fnResult, fetchResult, wsResult,
                  dataImage, httpImage, violations: [...new Set(violations)].sort() };
       })().then(done, (e) => done({ error: String(e) }));`,
      port,
    );
    expect(result).toMatchObject({
      injected: false,
      evalResult: "EvalError",
      fnResult: "EvalError",
      fetchResult: "refused",
      wsResult: "refused",
      dataImage: "loaded",
      httpImage: "loaded",
    });
    expect(result.violations).toEqual(expect.arrayContaining(["connect-src", "frame-src", "script-src"]));
    // Only the icon reached the other service; the fetch and the WebSocket never did.
    expect(seenElsewhere).toEqual(["GET /icon.gif"]);
  });

  it("never navigates away from the app's origin", async () => {
    const port = (other.address() as AddressInfo).port;
    const before = seenElsewhere.length;
    const target = `http://127.0.0.1:${port}/elsewhere`;
    await session.driver.executeScript(`location.href = arguments[0];`, target);
    // The host's refusal is what would otherwise have let the page go.
    await waitFor(
      "the host to refuse the navigation",
      () =>
        existsSync(sb.logFile) && readFileSync(sb.logFile, "utf8").includes(`navigation refused: ${target}`),
    );
    expect(await session.driver.getCurrentUrl()).toBe("app://main/index.html#/login");
    expect(seenElsewhere.slice(before).some((s) => s.includes("/elsewhere"))).toBe(false);
  });

  it("opens at 390 x 844 and cannot be made smaller than 360 x 640", async () => {
    const rect = await session.driver.manage().window().getRect();
    expect({ width: rect.width, height: rect.height }).toEqual({ width: 390, height: 844 });
    await session.driver.manage().window().setRect({ width: 200, height: 300 });
    await waitFor(
      "the resize",
      async () => {
        const r = await session.driver.manage().window().getRect();
        return r.width !== 390 || r.height !== 844 ? r : null;
      },
      5_000,
    ).catch(() => null);
    const after = await session.driver.manage().window().getRect();
    expect(after.width).toBeGreaterThanOrEqual(360);
    expect(after.height).toBeGreaterThanOrEqual(640);
  });

  it("ends the program when the session ends", async () => {
    const appPid = findAppPid(sb);
    expect(appPid).not.toBeNull();
    await session.stop();
    await waitFor("the program to end", () => !processAlive(appPid ?? 0) || null, 15_000);
  });
});
