// A new user's first connection in the real window, against the demo world: register with an
// e-mail code, choose a line, connect, watch the speeds move while a download runs through the
// proxy, switch to another line, turn global mode on, and disconnect.
import http from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageUrl } from "../../tools/demo/layout";
import { waitFor } from "./support/desktop";
import {
  press as pagePress,
  toggle,
  typeInto as pageTypeInto,
  visibleByName as pageVisibleByName,
  waitForText as pageWaitForText,
} from "./support/page";
import { invokeFromPage } from "./support/webdriver";
import { openDemo, type Demo } from "./support/world";

const MIXED_PROXY = { host: "127.0.0.1", port: 15490 };

let demo: Demo;

const press = (name: string | RegExp) => pagePress(demo.driver, name);
const visibleByName = (css: string, name: string | RegExp) => pageVisibleByName(demo.driver, css, name);
const typeInto = (css: string, text: string) => pageTypeInto(demo.driver, css, text);
const waitForText = (text: string, timeoutMs = 30_000) => pageWaitForText(demo.driver, text, timeoutMs);

/** The accessible label of the line card on the connection screen. */
async function lineCardLabel(): Promise<string> {
  return demo.driver.executeScript<string>(
    `const card = [...document.querySelectorAll("button")].find((b) =>
       (b.getAttribute("aria-label") || "").startsWith("当前线路，"));
     return card ? card.getAttribute("aria-label") : "";`,
  );
}

async function speed(direction: "up" | "down"): Promise<string> {
  return demo.driver.executeScript<string>(
    "const e = document.querySelector('.speed-' + arguments[0]); return e ? e.textContent : '';",
    direction,
  );
}

/** Brings the connect control and its speeds into view. */
async function showConnectControl(): Promise<void> {
  await demo.driver.executeScript(
    "document.querySelector('.speed-down')?.scrollIntoView({ block: 'center' })",
  );
}

async function shot(name: string): Promise<void> {
  await demo.settle(300).catch(() => undefined);
  await demo.screenshot(`connection-${name}`);
}

/** A GET through the program's mixed proxy; resolves with status and body. */
function getThroughProxy(url: string): Promise<{ status: number; body: string }> {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const request = http.request(
      { ...MIXED_PROXY, method: "GET", path: url, headers: { Host: target.host } },
      (response) => {
        let body = "";
        response.setEncoding("utf8");
        response.on("data", (chunk: string) => (body += chunk));
        response.on("end", () => resolve({ status: response.statusCode ?? 0, body }));
      },
    );
    request.setTimeout(10_000, () => request.destroy(new Error("proxy request timed out")));
    request.on("error", reject);
    request.end();
  });
}

/**
 * A large download through the proxy, read at a few MiB a second so that it lasts; `stop` ends it.
 */
function startDownload(): { stop(): void; received(): number } {
  let received = 0;
  let windowBytes = 0;
  const url = pageUrl(undefined, "/download?mb=1024");
  const request = http.request(
    { ...MIXED_PROXY, method: "GET", path: url, headers: { Host: new URL(url).host } },
    (response) => {
      const timer = setInterval(() => {
        windowBytes = 0;
        response.resume();
      }, 100);
      response.on("data", (chunk: Buffer) => {
        received += chunk.length;
        windowBytes += chunk.length;
        if (windowBytes >= 512 * 1024) response.pause();
      });
      response.on("close", () => clearInterval(timer));
    },
  );
  request.on("error", () => undefined);
  request.end();
  return { stop: () => request.destroy(), received: () => received };
}

/** The engine's routing mode, asked over its REST interface with the run's own secret. */
async function engineMode(): Promise<string> {
  const read = await invokeFromPage(demo.driver, "read_singbox_config");
  if (!read.ok || typeof read.value !== "string") throw new Error(`read_singbox_config: ${read.error}`);
  const config = JSON.parse(read.value) as {
    experimental?: { clash_api?: { external_controller?: string; secret?: string } };
  };
  const api = config.experimental?.clash_api;
  const answer = await fetch(`http://${api?.external_controller ?? "127.0.0.1:9090"}/configs`, {
    headers: { Authorization: `Bearer ${api?.secret ?? ""}` },
  });
  return ((await answer.json()) as { mode?: string }).mode ?? "";
}

/** Each row's test result ("可用", "不确定可用") by display name; rows without one are left out. */
async function rowResults(): Promise<Record<string, string>> {
  return demo.driver.executeScript<Record<string, string>>(
    `const out = {};
     for (const row of document.querySelectorAll("[data-line-row]")) {
       const name = (row.getAttribute("aria-label") || "").split("，")[0];
       const texts = [...row.querySelectorAll("span")].map((e) => e.textContent);
       const result = texts.includes("不确定可用") ? "不确定可用" : texts.includes("可用") ? "可用" : null;
       if (result) out[name] = result;
     }
     return out;`,
  );
}

/** The line server (by address) that carried the page's requests since `from`. */
function carriers(from: number): string[] {
  return demo.world.page.visits.slice(from).map((v) => v.from);
}

describe("a first connection in the real window", () => {
  beforeAll(async () => {
    demo = await openDemo();
  });

  afterAll(async () => {
    await demo?.close();
  });

  it("registers, connects, shows live speeds, switches line and mode, and disconnects", async () => {
    const lines = demo.world.layout.lines;
    const user = `journey${Date.now().toString(36)}`;
    const email = `${user}@orvyn.test`;

    // Registration: the address from a user name and a domain of the service's list.
    await demo.goto("/register");
    await waitForText("创建账号");
    await typeInto('input[name="username"]', user);
    await press(/^邮箱域名 /);
    await press("orvyn.test");
    await waitFor(
      "the chosen domain",
      async () => (await visibleByName("button", "邮箱域名 orvyn.test")) !== null,
    );
    await press("发送验证码");
    await waitForText("重新发送(");
    // The code the service sent (the demo prints it, a user reads it in the mail).
    const code = demo.world.service.state.issuedCodes.get(email);
    expect(code).toBeDefined();
    await typeInto('input[name="emailCode"]', code!);
    await typeInto('input[name="password"]', "journey-pass-1");
    await typeInto('input[name="confirmPassword"]', "journey-pass-1");
    await shot("register");
    await press("创建账号");
    await waitFor("the home screen", async () => (await demo.route()) === "/", 20_000);
    expect(demo.world.service.state.account(email)).toBeDefined();
    await waitForText("点击建立加密通道，保护您的网络流量");
    expect(await lineCardLabel()).toBe("当前线路，尚未选择，选择线路");
    await shot("home-new-account");

    // Choose 日本 01 in the line list; while disconnected that only stores the choice.
    await press(/^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
    await waitFor("the rows", async () => (await visibleByName("[data-line-row]", /^日本 01，/)) !== null);
    await shot("lines");
    await press(/^日本 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
    await waitFor("日本 01 on the line card", async () =>
      (await lineCardLabel()).startsWith("当前线路，日本 01，"),
    );

    // Connect: the system proxy points at the engine and the line test ends in 可用.
    await press("连接");
    await waitFor("the connection", async () => (await visibleByName("button", "断开连接")) !== null, 40_000);
    await waitForText("VPN连接成功");
    await waitFor("the line test", async () => (await lineCardLabel()).includes("URL 检测可用"), 30_000);
    expect(demo.desktopSetting("org.gnome.system.proxy", "mode")).toBe("'manual'");
    expect(await engineMode()).toBe("Rule");

    // The speeds move while a download runs through the proxy, over the chosen line.
    const before = demo.world.page.visits.length;
    const download = startDownload();
    try {
      await waitFor("a download speed", async () => !["", "0 B/s"].includes(await speed("down")), 15_000);
      const first = await speed("down");
      await waitFor("the speed to change", async () => (await speed("down")) !== first, 10_000);
      expect(await speed("down")).toMatch(/^\d+(\.\d+)? (B|kB|MB|GB)\/s$/);
      await showConnectControl();
      await shot("connected-downloading");
    } finally {
      download.stop();
    }
    expect(download.received()).toBeGreaterThan(0);
    expect(carriers(before)).toContain(lines[1]!.address);

    // Switch to 美国 01 while connected: the running engine moves to it and the new line is tested.
    await press(/^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
    await press(/^美国 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
    await waitFor(
      "美国 01 tested",
      async () => /^当前线路，美国 01，URL 检测可用，/.test(await lineCardLabel()),
      40_000,
    );
    const afterSwitch = demo.world.page.visits.length;
    const page = await getThroughProxy(pageUrl());
    expect(page.status).toBe(200);
    expect(carriers(afterSwitch)).toEqual([lines[2]!.address]);

    // Global mode while connected: the engine's mode changes without a reconnect.
    await toggle(demo.driver, "全局模式");
    await waitForText("全局模式已开启");
    await waitForText("已启动全局模式");
    expect(await engineMode()).toBe("Global");
    await shot("connected-global");

    // Disconnect: the proxy settings go back and the speeds read 0 B/s.
    await press("断开连接");
    await waitForText("VPN连接已关闭");
    await waitFor("the connect label", async () => (await visibleByName("button", "连接")) !== null);
    expect(await speed("down")).toBe("0 B/s");
    expect(await speed("up")).toBe("0 B/s");
    expect(demo.desktopSetting("org.gnome.system.proxy", "mode")).toBe("'none'");
    await expect(getThroughProxy(pageUrl())).rejects.toThrow();
    await showConnectControl();
    await shot("disconnected");

    // Testing every line while disconnected connects for the test and disconnects afterwards.
    await press(/^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
    await press("检测线路");
    await waitFor(
      "every line's result",
      async () => {
        const results = await rowResults();
        return Object.keys(results).length === 4 ? results : null;
      },
      60_000,
    );
    expect(await rowResults()).toEqual({
      "香港 01": "可用",
      "日本 01": "可用",
      "美国 01": "可用",
      "新加坡 01": "不确定可用",
    });
    await waitFor(
      "the test to end",
      async () => (await visibleByName("button", "检测线路")) !== null,
      30_000,
    );
    await waitFor(
      "the temporary connection to end",
      () => demo.desktopSetting("org.gnome.system.proxy", "mode") === "'none'",
    );
    await expect(getThroughProxy(pageUrl())).rejects.toThrow();
    await shot("lines-tested");
  });
});
