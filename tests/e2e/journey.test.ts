// The whole connection journey of a new user in the real window, in the demo world: register with
// the e-mail code, choose a line and test every line, connect, browse through the line, watch the
// speeds move while a download runs, switch lines and modes, disconnect, see account calls fail
// over between the service's addresses, sign out and quit. Buying lives in purchase.test.ts, the
// account screens in account.test.ts. One screenshot per screen goes to the artifacts folder
// ($ORVYN_ARTIFACTS or /tmp/orvyn-shots, "journey-*.png").

import { execFile } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import http from "node:http";
import { createServer } from "node:net";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageUrl, serviceOrigin } from "../../tools/demo/layout";
import type { Account } from "../../tools/fakeservice/state";
import { buildDir, processAlive, waitFor } from "./support/desktop";
import {
  currentRoute,
  hasControl,
  isChecked,
  openFromProfile,
  openProfileTab,
  pageText,
  press,
  textOfLabelled,
  toggle,
  typeInto,
  visibleByName,
  waitForText,
} from "./support/page";
import { invokeFromPage } from "./support/webdriver";
import { openDemo, type Demo } from "./support/world";

const run = promisify(execFile);
const PROXY = { host: "127.0.0.1", port: 15490 };
const USER = "journey";
const EMAIL = `${USER}@orvyn.test`;
const PASSWORD = "journey-pass-1";
const LINES = ["香港 01", "日本 01", "美国 01", "新加坡 01"] as const;

// Another demo world (a screenshot, another test run) may hold the fixed ports for a while.
const WORLD_WAIT_MS = 11 * 60_000;

let demo: Demo;

async function shot(name: string): Promise<void> {
  await demo.settle(300).catch(() => undefined);
  await demo.screenshot(`journey-${name}`);
}

function account(): Account {
  const found = demo.world.service.state.account(EMAIL);
  if (!found) throw new Error(`no account ${EMAIL} on the service`);
  return found;
}

/** A page of the demo world fetched through the program's proxy, as a browser would (curl). */
async function throughProxy(pathname = "/"): Promise<string> {
  const { stdout } = await run("curl", [
    "-sS",
    "--max-time",
    "10",
    "-x",
    `http://${PROXY.host}:${PROXY.port}`,
    pageUrl(demo.world.layout, pathname),
  ]);
  return stdout;
}

/** The line server that carried the page's request (the page names the peer address). */
function carriedBy(body: string): string {
  return /请求来自：<code>([\d.]+)<\/code>/.exec(body)?.[1] ?? "";
}

/** The address of a line's server in the demo world, by the line's name. */
function serverOf(name: (typeof LINES)[number]): string {
  return demo.world.lineServers[LINES.indexOf(name)]!.setup.address;
}

/**
 * A large download through the proxy, read at a few MiB a second so that it lasts while the
 * screen is watched; `stop` ends it.
 */
function startDownload(): { stop(): void; received(): number } {
  let received = 0;
  let windowBytes = 0;
  const url = pageUrl(demo.world.layout, "/download?mb=1024");
  const request = http.request(
    { ...PROXY, method: "GET", path: url, headers: { Host: new URL(url).host } },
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

/** The speed the connect control shows ("0 B/s", "1.2 MB/s", …). */
async function speed(direction: "up" | "down"): Promise<string> {
  return demo.driver.executeScript<string>(
    "const e = document.querySelector('.speed-' + arguments[0]); return e ? e.textContent : '';",
    direction,
  );
}

/** Engines running in this test's sandbox. */
function enginePids(): number[] {
  const engine = path.resolve(buildDir, "sing-box");
  const home = `HOME=${demo.sandbox.env.HOME}\0`;
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        return (
          readlinkSync(`/proc/${entry}/exe`) === engine &&
          readFileSync(`/proc/${entry}/environ`, "utf8").includes(home)
        );
      } catch {
        return false;
      }
    })
    .map(Number)
    .filter(processAlive);
}

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

function proxyMode(): string {
  return demo.desktopSetting("org.gnome.system.proxy", "mode");
}

async function connectLabel(): Promise<string> {
  for (const label of ["断开连接", "连接", "连接中…"]) {
    if (await hasControl(demo.driver, label)) return label;
  }
  return "";
}

/** The line card's accessible label on the connection screen ("当前线路，日本 01，…"). */
async function lineCardLabel(): Promise<string> {
  return demo.driver.executeScript<string>(
    `const card = [...document.querySelectorAll("button")].find((b) =>
       (b.getAttribute("aria-label") || "").startsWith("当前线路，"));
     return card ? card.getAttribute("aria-label") : "";`,
  );
}

/** Opens the line list from the line card of the connection screen. */
async function openLineList(): Promise<void> {
  await press(demo.driver, /^当前线路，/);
  await waitFor("the line list", async () => (await currentRoute(demo.driver)) === "/lines");
}

/** Picks a line in the list; the app goes back to the connection screen. */
async function chooseLine(name: string): Promise<void> {
  await press(demo.driver, new RegExp(`^${name}，`));
  await waitFor("the home screen", async () => (await currentRoute(demo.driver)) === "/");
}

beforeAll(async () => {
  demo = await openDemo({ trayHost: true });
}, WORLD_WAIT_MS);

afterAll(async () => {
  await demo?.close();
});

describe("a new user's journey in the real window", () => {
  it("registers with the e-mail code and lands signed in, with no line chosen yet", async () => {
    const { driver } = demo;
    await waitFor("the sign-in screen", () => visibleByName(driver, "button", "下一步"), 20_000);
    await press(driver, "创建账号");
    await waitFor("the registration screen", async () => (await currentRoute(driver)) === "/register");
    await typeInto(driver, 'input[name="username"]', USER);
    await press(driver, /^邮箱域名 /);
    await press(driver, "orvyn.test", '[aria-label="选择邮箱域名"]');
    await waitFor("the domain", () => visibleByName(driver, "button", "邮箱域名 orvyn.test"));
    await press(driver, "发送验证码");
    await waitForText(driver, "验证码已发送");
    await waitForText(driver, "重新发送(");
    // The code is not mailed: the service's own page shows it, as a newcomer would read it there.
    const front = await (await fetch(`${serviceOrigin(demo.world.layout)}/`)).text();
    const code = new RegExp(`${EMAIL.replace(".", "\\.")}</td><td><code>(\\d+)</code>`).exec(front)?.[1];
    expect(code).toMatch(/^\d{6}$/);
    expect(code).toBe(demo.world.service.state.issuedCodes.get(EMAIL));
    await typeInto(driver, 'input[name="emailCode"]', code!);
    await typeInto(driver, 'input[name="password"]', PASSWORD);
    await typeInto(driver, 'input[name="confirmPassword"]', PASSWORD);
    await shot("register");
    await press(driver, "创建账号", "main");
    await waitFor("the home screen", async () => (await currentRoute(driver)) === "/", 20_000);
    await waitForText(driver, "注册成功");
    expect(account().password).toBe(PASSWORD);
    await waitForText(driver, "点击建立加密通道，保护您的网络流量");
    expect(await lineCardLabel()).toBe("当前线路，尚未选择，选择线路");
    await shot("home-new-account");
  });

  it("looks up the addresses, tests every line through its own server and chooses one", async () => {
    const { driver } = demo;
    await openLineList();
    await waitForText(driver, "当前公网 IP 地址");
    // The demo has no public address: both lookups end at once on loopback.
    await waitFor("the address lookup", async () => !(await pageText(driver)).includes("检测中…"), 20_000);
    await chooseLine("香港 01");
    await waitFor("香港 01 on the line card", async () =>
      (await lineCardLabel()).startsWith("当前线路，香港 01，"),
    );

    // Testing every line while disconnected connects for the test and disconnects afterwards.
    await openLineList();
    demo.world.page.visits.length = 0;
    await press(driver, "检测线路");
    const results = await waitFor(
      "every line's result",
      async () => {
        const found: Record<string, string> = {};
        for (const name of LINES) {
          const row = (await textOfLabelled(driver, new RegExp(`^${name}，`))) ?? "";
          if (/不确定可用/.test(row)) found[name] = "不确定可用";
          else if (/可用/.test(row)) found[name] = "可用";
        }
        return Object.keys(found).length === LINES.length ? found : null;
      },
      60_000,
    );
    expect(results).toEqual({
      "香港 01": "可用",
      "日本 01": "可用",
      "美国 01": "可用",
      "新加坡 01": "不确定可用",
    });
    // Every served line answered through its own server; the offline one could not.
    const checkedFrom = new Set(
      demo.world.page.visits.filter((v) => v.path === "/generate_204").map((v) => v.from),
    );
    expect([...checkedFrom].sort()).toEqual(demo.world.lineServers.map((s) => s.setup.address).sort());
    await waitFor("the test to end", () => hasControl(driver, "检测线路"), 30_000);
    // The temporary connection of the test is gone again.
    await waitFor("the temporary connection to end", () => proxyMode() === "'none'");
    await expect(throughProxy()).rejects.toThrow();
    await shot("lines");
    await chooseLine("香港 01");
  });

  it("connects in rule mode; a page opened through the proxy arrives through the chosen line's server", async () => {
    const { driver } = demo;
    await press(driver, "连接");
    await waitFor("the connection", async () => (await connectLabel()) === "断开连接", 40_000);
    await waitForText(driver, "VPN连接成功");
    expect(proxyMode()).toBe("'manual'");
    expect(demo.desktopSetting("org.gnome.system.proxy.http", "port")).toBe("15490");
    expect(await engineMode()).toBe("Rule");
    const body = await throughProxy();
    expect(body).toContain("ORVYN 演示页面");
    expect(carriedBy(body)).toBe(serverOf("香港 01"));
    expect(demo.world.lineServers[0]!.log()).toContain("connect to demo.orvyn.test:18610");
    await waitFor(
      "the line's URL test",
      async () => (await lineCardLabel()).startsWith("当前线路，香港 01，URL 检测可用"),
      30_000,
    );
  });

  it("shows the speeds moving while a download runs through the line", async () => {
    const before = demo.world.page.visits.length;
    const download = startDownload();
    try {
      await waitFor("a download speed above zero", async () => /[1-9]/.test(await speed("down")), 20_000);
      const first = await speed("down");
      await waitFor("the speed to change", async () => (await speed("down")) !== first, 10_000);
      expect(await speed("down")).toMatch(/^\d+(\.\d+)? (B|kB|MB|GB)\/s$/);
      await demo.driver.executeScript(
        "document.querySelector('.speed-down')?.scrollIntoView({ block: 'center' })",
      );
      await shot("home-connected");
    } finally {
      download.stop();
    }
    expect(download.received()).toBeGreaterThan(0);
    expect(demo.world.page.visits.slice(before).map((v) => v.from)).toContain(serverOf("香港 01"));
  });

  it("switches lines without restarting the engine: the next request goes through the new server", async () => {
    const { driver } = demo;
    const before = enginePids();
    expect(before).toHaveLength(1);
    await openLineList();
    // Entering the list disconnects for the address lookup (to see the real address) and then
    // connects again: a new engine.
    await waitFor(
      "the reconnection",
      () => {
        const now = enginePids();
        return proxyMode() === "'manual'" && now.length === 1 && now[0] !== before[0];
      },
      30_000,
    );
    await waitFor("the address lookup", async () => !(await pageText(driver)).includes("检测中…"), 30_000);
    const engines = enginePids();
    await chooseLine("日本 01");
    await waitFor(
      "the new line's URL test",
      async () => (await lineCardLabel()).startsWith("当前线路，日本 01，URL 检测可用"),
      30_000,
    );
    const from = demo.world.page.visits.length;
    expect(carriedBy(await throughProxy())).toBe(serverOf("日本 01"));
    expect(demo.world.page.visits.slice(from).map((v) => v.from)).toEqual([serverOf("日本 01")]);
    expect(enginePids()).toEqual(engines);
    expect(await connectLabel()).toBe("断开连接");
  });

  it("turns global mode on while connected, in the running engine", async () => {
    const { driver } = demo;
    const engines = enginePids();
    await toggle(driver, "全局模式");
    await waitForText(driver, "全局模式已开启");
    await waitForText(driver, "已启动全局模式");
    expect(await isChecked(driver, "全局模式")).toBe(true);
    expect(await engineMode()).toBe("Global");
    expect(enginePids()).toEqual(engines);
    expect(carriedBy(await throughProxy())).toBe(serverOf("日本 01"));
    await shot("connected-global");
  });

  // Run as root (as here), the program starts the engine in TUN mode itself; the substitute engine
  // opens no device, so TUN carries nothing here, but the switch, the desktop proxy and the engine
  // go through the real sequence. Without root and without an administrator prompt the switch is
  // refused and the connection stays whole.
  it("switches TUN mode on and off while connected", async () => {
    const { driver } = demo;
    const asRoot = process.getuid?.() === 0;
    await toggle(driver, "TUN 模式");
    if (asRoot) {
      await waitForText(driver, "TUN 模式已开启", 30_000);
      expect(await isChecked(driver, "TUN 模式")).toBe(true);
      // The virtual interface takes the traffic: the desktop proxy is off, one engine runs.
      await waitFor("the desktop proxy off", () => proxyMode() === "'none'", 10_000);
      expect(enginePids()).toHaveLength(1);
      expect(await connectLabel()).toBe("断开连接");
      await shot("tun-on");

      await toggle(driver, "TUN 模式");
      await waitForText(driver, "TUN 模式已关闭", 30_000);
      await waitFor("the desktop proxy back", () => proxyMode() === "'manual'", 10_000);
      expect(enginePids()).toHaveLength(1);
      expect(carriedBy(await throughProxy())).toBe(serverOf("日本 01"));
      return;
    }
    await waitFor("the switch back off", async () => !(await isChecked(driver, "TUN 模式")), 60_000);
    await shot("tun-refused");
    await waitFor(
      "the connect control to settle",
      async () => ["断开连接", "连接"].includes(await connectLabel()),
      30_000,
    );
    // Whatever state the refusal leaves, it is a whole one: connected through a running engine and
    // the proxy, or disconnected with neither.
    const state = { shown: await connectLabel(), proxy: proxyMode(), engines: enginePids().length };
    expect([
      { shown: "断开连接", proxy: "'manual'", engines: 1 },
      { shown: "连接", proxy: "'none'", engines: 0 },
    ]).toContainEqual(state);
    if (state.shown === "断开连接") expect(carriedBy(await throughProxy())).toBe(serverOf("日本 01"));
  });

  it("disconnects: proxy off, engine gone, ports free, speeds back to zero", async () => {
    const { driver } = demo;
    if ((await connectLabel()) === "断开连接") {
      await press(driver, "断开连接");
      await waitForText(driver, "VPN连接已关闭");
    }
    await waitFor("the connect control", async () => (await connectLabel()) === "连接");
    expect(proxyMode()).toBe("'none'");
    await waitFor("the engine to end", () => enginePids().length === 0, 10_000);
    expect(await portFree(15490)).toBe(true);
    expect(await portFree(9090)).toBe(true);
    expect(await speed("down")).toBe("0 B/s");
    expect(await speed("up")).toBe("0 B/s");
    await expect(throughProxy()).rejects.toThrow();
    await shot("disconnected");
  });

  it("pins account calls to the mirror's addresses and fails over when one drops connections", async () => {
    const [first, second] = demo.world.layout.service.addresses;
    demo.world.service.clearRequests();
    demo.world.service.faults.set("*", { reset: true, addresses: [first!] });
    try {
      await openFromProfile(demo.driver, "我的邀请", "/invite");
      const answered = await waitFor(
        "an account call answered on the next address",
        () =>
          demo.world.service
            .requests()
            .find((r) => r.pathname.startsWith("/api/") && r.localAddress === second),
        30_000,
      );
      // The API host name is kept (Host header), only the address is pinned.
      expect(answered.headers.host).toBe(new URL(demo.world.layout.build.VITE_API_BASE_URL!).host);
      expect(demo.world.service.requests().some((r) => r.localAddress === first)).toBe(true);
    } finally {
      demo.world.service.faults.clear();
    }
  });

  it("signs out from the profile tab", async () => {
    const { driver } = demo;
    await openProfileTab(driver);
    await waitForText(driver, EMAIL);
    await shot("profile");
    await press(driver, "退出", "main");
    await waitFor("the sign-in screen", async () => (await currentRoute(driver)) === "/login", 20_000);
    await shot("signed-out");
  });

  it("quits from the tray with exit status 0, leaving the desktop proxy off", async () => {
    demo.quitThroughTray();
    expect(await demo.programExit()).toBe(0);
    expect(proxyMode()).toBe("'none'");
    expect(enginePids()).toEqual([]);
  });
});
