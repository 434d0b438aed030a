// The real program in the demo world, for end-to-end tests and screenshots.
//
// The demo world (tools/demo/world.ts: the fake account service seeded with the demo fixture,
// shadowsocks line servers, the local web page with "/generate_204", a name server for the line
// servers) listens on the fixed loopback addresses that a demo build bakes in
// (tools/demo/layout.json); so the build used (build/, or $ORVYN_BUILD_DIR) must be configured with
// ORVYN_DEMO=ON, the default of development builds. One world runs per machine: a second waits.
//
// The program runs under WebDriver with HOME and the XDG folders in a fresh sandbox and a private
// session bus (support/desktop.ts, support/webdriver.ts), its desktop proxy settings in the
// sandbox's own dconf database.
//
//   const demo = await openDemo({ faults: { "/api/v1/user/plan/fetch": { delayMs: 60_000 } } });
//   await demo.signIn();                   // the demo account, through the sign-in screen
//   await demo.goto("/plan");              // by address (screenshots); tests press what a user presses
//   await demo.settle();
//   await demo.screenshot("plan-loading"); // 390×844 PNG under $ORVYN_ARTIFACTS or /tmp/orvyn-shots
//   demo.world.service.faults.clear();     // fault switches can change at any time
//   await demo.close();
//
// From the command line (one screen, or several, in one run of the program):
//
//   npm run shoot -- /plan                                  the plan screen as the demo user
//   npm run shoot -- /plan --fault '/api/v1/user/plan/fetch={"status":200,"body":"{\"data\":[]}"}'
//   npm run shoot -- /plan --fault '/api/v1/user/plan/fetch={"delayMs":60000}'     loading
//   npm run shoot -- /plan --fault '/api/v1/user/plan/fetch={"status":500}'        failing
//   npm run shoot -- /login --signed-out --out /tmp/login.png
//   npm run shoot -- /orders --fixture my-fixture.json
//
// It prints the file of each screenshot. See tools/demo/README.md.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { Builder, By, type WebDriver, type WebElement } from "selenium-webdriver";
import type { Fixture } from "../../../tools/fakeservice/fixture";
import type { Fault } from "../../../tools/fakeservice/server";
import { demoBuildProblem } from "../../../tools/demo/demoBuild";
import { startDemoWorld, type DemoWorld } from "../../../tools/demo/world";
import {
  appBinary,
  buildDir,
  clickTrayItem,
  fakeTrayHost,
  findAppPid,
  mainWindows,
  makeSandbox,
  trayRecord,
  waitFor,
  x11,
  type Sandbox,
} from "./desktop";
import { crop, decodePng, encodePng } from "./png";
import { waitForPage, type DriverSession } from "./webdriver";

export const SHOT_WIDTH = 390;
export const SHOT_HEIGHT = 844;

/** Where screenshots go: $ORVYN_ARTIFACTS, else /tmp/orvyn-shots (never inside the repository). */
export function artifactsDir(): string {
  return process.env.ORVYN_ARTIFACTS ?? "/tmp/orvyn-shots";
}

/** Throws unless the build was configured for the demo world. */
export function assertDemoBuild(dir = buildDir): void {
  const problem = demoBuildProblem(dir);
  if (problem !== null) throw new Error(problem);
}

export interface DemoOptions {
  /**
   * Run a stand-in tray host on the program's bus, so that the tray menu works (`quitThroughTray`)
   * and closing the window only hides it; the program's exit status is recorded (`programExit`).
   */
  trayHost?: boolean;
  /** Fault switches of the fake service from the start, by route. */
  faults?: Record<string, Fault>;
  /** Another seed for the fake service (a fixture or its file). */
  fixture?: Fixture | string;
  /** How long to wait for another demo world to end (default 10 minutes). */
  lockWaitMs?: number;
}

export interface Demo {
  world: DemoWorld;
  sandbox: Sandbox;
  session: DriverSession;
  driver: WebDriver;
  /** The route the page shows (the part of the address after "#"). */
  route(): Promise<string>;
  /**
   * Opens a hash route ("/plan", "/orders", …) by its address, as only a link would; fails unless
   * the page shows that route. End-to-end tests reach screens by pressing what a user presses.
   */
  goto(route: string): Promise<void>;
  /** Signs in as the demo account (or another) through the sign-in screen; fails without it. */
  signIn(account?: { email: string; password: string }): Promise<void>;
  /** Waits until the page is quiet: fonts loaded, no account call for `quietMs`, animations done. */
  settle(quietMs?: number): Promise<void>;
  /** A PNG of the program's window (390×844) to `file`, or to `<artifacts>/<name>.png`; gives the file. */
  screenshot(name: string, file?: string): Promise<string>;
  /** Chooses "退出" in the tray menu (needs `trayHost`). */
  quitThroughTray(): void;
  /** The program's exit status, once it has ended (needs `trayHost`). */
  programExit(timeoutMs?: number): Promise<number>;
  /** A desktop setting of the sandbox, as gsettings prints it ("org.gnome.system.proxy", "mode"). */
  desktopSetting(schema: string, key: string): string;
  close(): Promise<void>;
}

/** The first element matching a CSS selector, or null. */
export async function find(driver: WebDriver, css: string): Promise<WebElement | null> {
  try {
    return (await driver.findElements(By.css(css)))[0] ?? null;
  } catch {
    return null; // the page replaced it while the driver looked
  }
}

/** The first element with a role (or tag) and this accessible name / text, or null. */
export async function findByText(driver: WebDriver, css: string, text: string): Promise<WebElement | null> {
  try {
    for (const element of await driver.findElements(By.css(css))) {
      const label = (await element.getAttribute("aria-label")) ?? "";
      if (label === text || (await element.getText()).trim() === text) return element;
    }
  } catch {
    // the page replaced an element while the driver looked
  }
  return null;
}

/** Fills in the sign-in form and presses "下一步"; throws when the form is not on screen. */
async function signInThroughScreen(driver: WebDriver, email: string, password: string): Promise<void> {
  const form = await waitFor(
    "the sign-in form (e-mail, password and 下一步)",
    async () => {
      const emailInput = await find(driver, 'input[autocomplete="email"]');
      const passwordInput = await find(driver, 'input[autocomplete="current-password"]');
      const next = await findByText(driver, "button", "下一步");
      return emailInput && passwordInput && next ? { emailInput, passwordInput, next } : null;
    },
    10_000,
  );
  await form.emailInput.clear();
  await form.emailInput.sendKeys(email);
  await form.passwordInput.clear();
  await form.passwordInput.sendKeys(password);
  await form.next.click();
}

async function portOpen(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => (socket.destroy(), resolve(true)));
    socket.on("error", () => resolve(false));
  });
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() =>
        typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port")),
      );
    });
  });
}

/** The password of a sandbox's keyring (its files under the sandbox's data folder). */
export const SANDBOX_KEYRING_PASSWORD = "orvyn-sandbox-keyring";

// Inside the session bus: a keyring of the sandbox's own, unlocked (as a desktop login leaves it),
// so that the program's credential store answers at once; then the driver.
const SESSION_SCRIPT = `printf %s "$ORVYN_TEST_KEYRING_PASSWORD" |
  gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || exit 1; sleep 0.05
done
exec WebKitWebDriver --port="$1"`;

/**
 * A WebDriver session on the program, like support/webdriver.ts's, with an unlocked keyring on
 * the session bus. The driver leads a process group of its own; stopping ends the group.
 */
export async function startKeyringSession(sb: Sandbox, binary = appBinary): Promise<DriverSession> {
  const port = await freePort();
  const driverProcess = spawn(
    "dbus-run-session",
    ["--", "sh", "-c", SESSION_SCRIPT, "session", String(port)],
    {
      env: { ...sb.env, ORVYN_TEST_KEYRING_PASSWORD: SANDBOX_KEYRING_PASSWORD },
      stdio: "ignore",
      detached: true,
    },
  );
  await waitFor("WebKitWebDriver", () => portOpen(port), 20_000);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "ORVYNJS",
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    })
    .build();
  let stopped = false;
  return {
    driver,
    driverProcess,
    stop: async () => {
      if (stopped) return;
      stopped = true;
      try {
        // A driver stuck in a command may never answer the quit: the process group ends anyway.
        await Promise.race([driver.quit(), new Promise((resolve) => setTimeout(resolve, 10_000))]);
      } finally {
        try {
          if (driverProcess.pid) process.kill(-driverProcess.pid, "SIGTERM");
        } catch {
          // already gone
        }
      }
    },
  };
}

/** The program's exit status file of a sandbox (written by the tray wrapper). */
function exitFile(sb: Sandbox): string {
  return path.join(sb.root, "program-exit");
}

/**
 * A script the driver starts instead of the program: a stand-in tray host on the session bus
 * first, then the program (with the driver's arguments and environment); its exit status is
 * written to the sandbox.
 */
function trayWrapper(sb: Sandbox): string {
  const q = (text: string) => `'${text.replaceAll("'", "'\\''")}'`;
  const script = path.join(sb.root, "program-with-tray.sh");
  writeFileSync(
    script,
    `#!/bin/sh
${q(fakeTrayHost)} ${q(trayRecord(sb))} &
while ! grep -q '^ready' ${q(trayRecord(sb))} 2>/dev/null; do sleep 0.05; done
${q(appBinary)} "$@"
code=$?
echo "$code" > ${q(exitFile(sb))}
exit "$code"
`,
    { mode: 0o755 },
  );
  return script;
}

export async function openDemo(options: DemoOptions = {}): Promise<Demo> {
  assertDemoBuild();
  const world = await startDemoWorld({
    owner: "test",
    faults: options.faults,
    fixture: options.fixture,
    lockWaitMs: options.lockWaitMs ?? 600_000,
  });
  let sandbox: Sandbox | undefined;
  let session: DriverSession | undefined;
  try {
    sandbox = makeSandbox();
    Object.assign(sandbox.env, world.programEnv, { GSETTINGS_BACKEND: "dconf" });
    session = await startKeyringSession(sandbox, options.trayHost ? trayWrapper(sandbox) : appBinary);
    await waitForPage(session.driver);
  } catch (error) {
    await session?.stop().catch(() => undefined);
    sandbox?.cleanup();
    await world.close();
    throw error;
  }
  const sb = sandbox;
  const s = session;
  const driver = s.driver;

  const route = async () =>
    (await driver.executeScript<string>("return location.hash.replace(/^#/, '') || '/'")).split("?")[0] ??
    "/";

  const demo: Demo = {
    world,
    sandbox: sb,
    session: s,
    driver,
    route,
    async goto(target) {
      await driver.executeScript("location.hash = arguments[0]", target);
      await waitFor(`route ${target}`, async () => (await route()) === target, 10_000);
    },
    async signIn(account = world.layout.account) {
      if ((await route()) !== "/login") await demo.goto("/login");
      // The screen renders once the session store has loaded.
      await signInThroughScreen(driver, account.email, account.password);
      await waitFor("the home screen", async () => (await route()) === "/", 20_000);
    },
    async settle(quietMs = 600) {
      await driver.executeAsyncScript("const done = arguments[0]; document.fonts.ready.then(() => done())");
      let count = -1;
      let since = Date.now();
      await waitFor(
        "a quiet page",
        () => {
          const now = world.service.requests().length;
          if (now !== count) {
            count = now;
            since = Date.now();
          }
          return Date.now() - since >= quietMs;
        },
        30_000,
      );
      // Transitions and ripples of the UI kit end within a few hundred milliseconds; spinners
      // never end and are not waited for.
      await driver.executeAsyncScript(
        `const done = arguments[0];
         const ending = document.getAnimations()
           .filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)
           .map((a) => a.finished.catch(() => undefined));
         Promise.race([Promise.all(ending), new Promise((r) => setTimeout(r, 3000))])
           .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`,
      );
    },
    screenshot(name, file) {
      const out = file ?? path.join(artifactsDir(), `${name.replace(/[^\w.-]+/g, "_")}.png`);
      mkdirSync(path.dirname(out), { recursive: true });
      // The driver's own screenshot never answers under Xvfb: capture the X screen and cut the
      // window out of it.
      const pid = findAppPid(sb);
      const window = pid === null ? undefined : mainWindows(pid).find((w) => w.mapped);
      if (!window) return Promise.reject(new Error("the program's window is not on screen"));
      const screen = path.join(sb.root, "screen.png");
      x11("screenshot", screen);
      const image = crop(decodePng(readFileSync(screen)), window.x, window.y, window.width, window.height);
      writeFileSync(out, encodePng(image));
      return Promise.resolve(out);
    },
    quitThroughTray() {
      clickTrayItem(sb, "退出");
    },
    async programExit(timeoutMs = 20_000) {
      const text = await waitFor(
        "the program's exit",
        () => (existsSync(exitFile(sb)) ? readFileSync(exitFile(sb), "utf8").trim() : null),
        timeoutMs,
      );
      return Number(text);
    },
    desktopSetting(schema, key) {
      const env: NodeJS.ProcessEnv = { ...sb.env, GSETTINGS_BACKEND: "dconf" };
      delete env.DISPLAY;
      delete env.DBUS_SESSION_BUS_ADDRESS;
      const r = spawnSync("gsettings", ["get", schema, key], { env, encoding: "utf8" });
      if (r.status !== 0) throw new Error(`gsettings get ${schema} ${key}: ${r.stderr}`);
      return r.stdout.trim();
    },
    async close() {
      await s.stop().catch(() => undefined);
      sb.cleanup();
      await world.close();
    },
  };
  return demo;
}
