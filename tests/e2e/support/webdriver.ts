// A WebDriver session on the real program: WebKitWebDriver starts it with
// "--automation" inside a private session bus and sandboxed folders.
import { spawn, type ChildProcess } from "node:child_process";
import net from "node:net";
import { Builder, type WebDriver } from "selenium-webdriver";
import { appBinary, forgetAccessibilityBus, type Sandbox, waitFor } from "./desktop";

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const addr = s.address();
      s.close(() => (typeof addr === "object" && addr ? resolve(addr.port) : reject(new Error("no port"))));
    });
  });
}

async function portOpen(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = net.connect(port, "127.0.0.1");
    s.on("connect", () => (s.destroy(), resolve(true)));
    s.on("error", () => resolve(false));
  });
}

export interface DriverSession {
  driver: WebDriver;
  driverProcess: ChildProcess;
  /** Ends the session and the driver; the program ends with it. */
  stop(): Promise<void>;
}

export async function startSession(sb: Sandbox, extraArgs: string[] = []): Promise<DriverSession> {
  const port = await freePort();
  // The driver is kept off the test runner's standard streams. It leads a process group of its
  // own, so that stopping it also ends the bus daemon and the services the bus started.
  const driverProcess = spawn("dbus-run-session", ["--", "WebKitWebDriver", `--port=${port}`], {
    env: sb.env,
    stdio: "ignore",
    detached: true,
  });
  await waitFor("WebKitWebDriver", () => portOpen(port), 15_000);
  const capabilities = {
    browserName: "ORVYNJS",
    "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation", ...extraArgs] },
  };
  forgetAccessibilityBus(); // the driver starts the program now
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities(capabilities)
    .build();
  let stopped = false;
  return {
    driver,
    driverProcess,
    stop: async () => {
      if (stopped) return;
      stopped = true;
      try {
        await driver.quit();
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

/** Waits until the page has rendered into #root. */
export async function waitForPage(driver: WebDriver): Promise<void> {
  await waitFor("the page", async () => {
    const text = await driver.executeScript<string>(
      "const r = document.getElementById('root'); return r ? r.textContent : '';",
    );
    return text.length > 0;
  });
}

/** Calls the host through the page's bridge; resolves with {ok, value} or {ok: false, error}. */
export async function invokeFromPage(
  driver: WebDriver,
  command: string,
  args: Record<string, unknown> = {},
): Promise<{ ok: boolean; value?: unknown; error?: string }> {
  return await driver.executeAsyncScript<{ ok: boolean; value?: unknown; error?: string }>(
    `const [command, args, done] = arguments;
     window.__ORVYN_HOST__.invoke(command, JSON.stringify(args))
       .then((text) => done({ ok: true, value: JSON.parse(text) }))
       .catch((e) => done({ ok: false, error: String(e && e.message) }));`,
    command,
    args,
  );
}
