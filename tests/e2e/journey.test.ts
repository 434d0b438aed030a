// The whole journey of a new user in the real window, in the demo world: register with the e-mail
// code, look at the lines and test them, connect, browse through a line, switch lines and modes,
// disconnect, buy a plan, open a ticket, sign out and quit. One screenshot per screen goes to the
// artifacts folder ($ORVYN_ARTIFACTS or /tmp/orvyn-shots, "journey-*.png").

import { execFile, spawn } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageUrl, serviceOrigin } from "../../tools/demo/layout";
import type { Account } from "../../tools/fakeservice/state";
import { buildDir, processAlive, waitFor } from "./support/desktop";
import {
  hasControl,
  inDialog,
  isChecked,
  pageText,
  press,
  textOfLabelled,
  toggle,
  typeInto,
  visibleByName,
  waitForText,
} from "./support/page";
import { openDemo, type Demo } from "./support/world";

const run = promisify(execFile);
const PROXY = "127.0.0.1:15490";
const EMAIL = "journey@orvyn.test";
const PASSWORD = "journey-pass-1";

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
    `http://${PROXY}`,
    pageUrl(demo.world.layout, pathname),
  ]);
  return stdout;
}

/** The line server that carried the page's request (the page names the peer address). */
function carriedBy(body: string): string {
  return /请求来自：<code>([\d.]+)<\/code>/.exec(body)?.[1] ?? "";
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

beforeAll(async () => {
  demo = await openDemo({ trayHost: true });
}, WORLD_WAIT_MS);

afterAll(async () => {
  await demo?.close();
});

describe("a new user's journey in the real window", () => {
  it("registers with the e-mail code and lands signed in", async () => {
    const { driver } = demo;
    await demo.goto("/register");
    await typeInto(driver, 'input[autocomplete="username"]', "journey");
    await press(driver, /^邮箱域名 /);
    await press(driver, "orvyn.test", '[aria-label="选择邮箱域名"]');
    await waitFor("the domain", () => visibleByName(driver, "button", "邮箱域名 orvyn.test"));
    await press(driver, "发送验证码");
    await waitForText(driver, "验证码已发送");
    // The code is not mailed: the service's own page shows it, as a newcomer would read it there.
    const front = await (await fetch(`${serviceOrigin(demo.world.layout)}/`)).text();
    const code = new RegExp(`${EMAIL.replace(".", "\\.")}</td><td><code>(\\d+)</code>`).exec(front)?.[1];
    expect(code).toMatch(/^\d{6}$/);
    await typeInto(driver, 'input[autocomplete="one-time-code"]', code!);
    await driver.executeScript(
      `for (const input of document.querySelectorAll('input[autocomplete="new-password"]')) {
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(input, arguments[0]);
         input.dispatchEvent(new Event("input", { bubbles: true }));
       }`,
      PASSWORD,
    );
    await shot("register");
    await press(driver, "创建账号", "main");
    await waitFor("the home screen", async () => (await demo.route()) === "/", 20_000);
    await waitForText(driver, "注册成功");
    expect(account().password).toBe(PASSWORD);
    await shot("home");
  });

  it("looks up the addresses, tests every line through its server and chooses one", async () => {
    const { driver } = demo;
    await press(driver, /^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
    await waitForText(driver, "当前公网 IP 地址");
    // The demo has no public address: both lookups end at once on loopback.
    await waitFor("the address lookup", async () => !(await pageText(driver)).includes("检测中…"), 20_000);
    await press(driver, /^香港 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
    await waitFor("the chosen line on the card", () => visibleByName(driver, "button", /^当前线路，香港 01/));

    await press(driver, /^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
    demo.world.page.visits.length = 0;
    await press(driver, "检测线路");
    await waitFor("the line test", () => hasControl(driver, "正在检测线路"), 10_000).catch(() => undefined);
    await waitFor("the line test to end", () => hasControl(driver, "检测线路"), 60_000);
    // Every served line answered through its own server; the offline one could not.
    const checkedFrom = new Set(
      demo.world.page.visits.filter((v) => v.path === "/generate_204").map((v) => v.from),
    );
    expect([...checkedFrom].sort()).toEqual(demo.world.lineServers.map((s) => s.setup.address).sort());
    for (const name of ["香港 01", "日本 01", "美国 01"]) {
      const row = await textOfLabelled(driver, new RegExp(`^${name}，`));
      expect(row, name).toMatch(/可用/);
      expect(row, name).not.toMatch(/不确定可用/);
    }
    expect(await textOfLabelled(driver, /^新加坡 01，/)).toMatch(/不确定可用/);
    // The temporary connection of the test is gone again.
    expect(proxyMode()).toBe("'none'");
    await shot("lines");
    await press(driver, /^香港 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
  });

  it("connects; a page opened through the proxy arrives through the chosen line's server", async () => {
    const { driver } = demo;
    await press(driver, "连接");
    await waitFor("the connection", async () => (await connectLabel()) === "断开连接", 30_000);
    await waitForText(driver, "VPN连接成功");
    expect(proxyMode()).toBe("'manual'");
    expect(demo.desktopSetting("org.gnome.system.proxy.http", "port")).toBe("15490");
    const body = await throughProxy();
    expect(body).toContain("ORVYN 演示页面");
    expect(carriedBy(body)).toBe("127.0.22.1");
    expect(demo.world.lineServers[0]!.log()).toContain("connect to demo.orvyn.test:18610");
    await waitFor(
      "the line's URL test",
      () => visibleByName(driver, "button", /^当前线路，香港 01，URL 检测可用/),
      30_000,
    );
  });

  it("shows the speeds moving while a download runs", async () => {
    const { driver } = demo;
    const download = spawn(
      "curl",
      [
        "-sS",
        "-o",
        "/dev/null",
        "--limit-rate",
        "20M",
        "-x",
        `http://${PROXY}`,
        pageUrl(demo.world.layout, "/download?mb=512"),
      ],
      {
        stdio: "ignore",
      },
    );
    try {
      const speed = await waitFor(
        "a download speed above zero",
        async () => {
          const text = (await textOfLabelled(driver, /^下载速度/)) ?? "";
          return /[1-9]/.test(text) && /(kB|MB|GB)\/s/.test(text) ? text : null;
        },
        20_000,
      );
      expect(speed).toMatch(/(kB|MB|GB)\/s/);
      await shot("home-connected");
    } finally {
      download.kill();
    }
  });

  it("switches lines without restarting the engine: the next request goes through the new server", async () => {
    const { driver } = demo;
    const before = enginePids();
    expect(before).toHaveLength(1);
    await press(driver, /^当前线路，/);
    await waitFor("the line list", async () => (await demo.route()) === "/lines");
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
    await press(driver, /^日本 01，/);
    await waitFor("the home screen", async () => (await demo.route()) === "/");
    await waitFor(
      "the new line's URL test",
      () => visibleByName(driver, "button", /^当前线路，日本 01，URL 检测可用/),
      30_000,
    );
    expect(carriedBy(await throughProxy())).toBe("127.0.22.2");
    expect(demo.world.lineServers[1]!.log()).toContain("connect to demo.orvyn.test:18610");
    expect(enginePids()).toEqual(engines);
    expect(await connectLabel()).toBe("断开连接");
  });

  it("turns global mode on while connected", async () => {
    const { driver } = demo;
    await toggle(driver, "全局模式");
    await waitForText(driver, "全局模式已开启");
    await waitForText(driver, "已启动全局模式");
    expect(await isChecked(driver, "全局模式")).toBe(true);
    expect(carriedBy(await throughProxy())).toBe("127.0.22.2");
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
      expect(carriedBy(await throughProxy())).toBe("127.0.22.2");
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
    if (state.shown === "断开连接") expect(carriedBy(await throughProxy())).toBe("127.0.22.2");
  });

  it("disconnects: proxy off, engine gone, ports free", async () => {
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
  });

  it("pins account calls to the mirror's addresses and fails over when one drops connections", async () => {
    const [first, second] = demo.world.layout.service.addresses;
    demo.world.service.clearRequests();
    demo.world.service.faults.set("*", { reset: true, addresses: [first!] });
    try {
      await demo.goto("/invite");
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

  it("buys a plan with the QR checkout, paid on the service's page; the order shows on /orders", async () => {
    const { driver } = demo;
    await demo.goto("/plan");
    await press(driver, "1个月");
    await press(driver, /^立即订阅 ¥25\.0 \(1个月\)$/);
    await press(driver, "下单", inDialog);
    await waitForText(driver, "您的订单");
    await press(driver, "确认支付", inDialog);
    await waitForText(driver, "等待支付中…");
    await shot("plan-qr");
    // The customer pays on the service's page: its front page lists the order with a pay button.
    const front = await (await fetch(`${serviceOrigin(demo.world.layout)}/`)).text();
    const tradeNo = new RegExp(`${EMAIL.replace(".", "\\.")}</td><td>(\\d+)<br>`).exec(front)?.[1];
    expect(tradeNo).toBeDefined();
    const paid = await fetch(`${serviceOrigin(demo.world.layout)}/pay`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ trade_no: tradeNo! }).toString(),
    });
    expect(await paid.text()).toContain("支付成功");
    await waitForText(driver, "支付成功", 15_000);
    await shot("plan-paid");
    expect(account().plan_id).toBe(2);
    await press(driver, "完成", inDialog);

    await demo.goto("/orders");
    await waitFor(
      "the paid order",
      () => visibleByName(driver, "button", /^标准版 \(1个月\)，.*，已完成，查看详细$/),
      20_000,
    );
    await shot("orders");
  });

  it("opens a ticket, reads the staff's answer, answers it and closes it", async () => {
    const { driver } = demo;
    await demo.goto("/tickets");
    await press(driver, "新增聊天");
    await typeInto(driver, 'input[placeholder="简述您的问题"]', "演示线路测试");
    await typeInto(driver, 'textarea[placeholder^="请详细描述问题"]', "日本 01 晚上能用吗？");
    await press(driver, "提交", inDialog);
    await waitForText(driver, "您的问题已提交");
    const ticket = account().tickets.at(-1)!;
    const reply = await fetch(`${serviceOrigin(demo.world.layout)}/__admin/tickets/reply`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ id: ticket.id, message: "您好，日本 01 全天可用。" }),
    });
    expect(reply.status).toBe(200);
    await press(driver, /^演示线路测试，/);
    await waitForText(driver, "您好，日本 01 全天可用。");
    await typeInto(driver, 'textarea[aria-label="输入消息"], input[aria-label="输入消息"]', "好的，谢谢！");
    await press(driver, "发送");
    await waitForText(driver, "好的，谢谢！");
    await shot("ticket");
    await press(driver, "完结");
    await press(driver, "确认完结", inDialog);
    await waitForText(driver, "工单已完结");
    expect(ticket.status).toBe(1);
  });

  it("shows the account's other screens", async () => {
    for (const [route, text] of [
      ["/traffic", "流量"],
      ["/invite", "邀请"],
      ["/account", EMAIL],
    ] as const) {
      await demo.goto(route);
      await waitForText(demo.driver, text);
      await shot(route.slice(1));
    }
  });

  it("signs out from the profile tab", async () => {
    const { driver } = demo;
    await demo.goto("/");
    await press(driver, "我的");
    await waitForText(driver, EMAIL);
    await shot("profile");
    await press(driver, "退出");
    await waitFor("the sign-in screen", async () => (await demo.route()) === "/login", 20_000);
    await shot("signed-out");
  });

  it("quits from the tray with exit status 0, leaving the desktop proxy off", async () => {
    demo.quitThroughTray();
    expect(await demo.programExit()).toBe(0);
    expect(proxyMode()).toBe("'none'");
    expect(enginePids()).toEqual([]);
  });
});
