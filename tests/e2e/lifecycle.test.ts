// The real program outside WebDriver: single instance, hidden start, close
// button, signals.
import { existsSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import {
  endPrograms,
  findAppPid,
  launchReport,
  launchApp,
  appWindows,
  makeSandbox,
  processAlive,
  waitFor,
  x11,
  type AppProcess,
  type Sandbox,
} from "./support/desktop";

describe("program lifecycle", () => {
  let sb: Sandbox | undefined;
  const started: AppProcess[] = [];

  afterEach(async () => {
    await endPrograms(started, sb);
    sb = undefined;
  });

  function start(args: string[] = []): AppProcess {
    const p = launchApp(sb!, args);
    started.push(p);
    return p;
  }

  async function runningWindow(app: AppProcess) {
    return waitFor("the main window", () => appWindows(sb!)[0]).catch((e: Error) => {
      throw new Error(`${e.message}\n${launchReport(sb!, app)}`);
    });
  }

  it("starts hidden with --minimized; a second launch exits 0 and shows the first one", async () => {
    sb = makeSandbox();
    const first = start(["--minimized"]);
    await runningWindow(first);
    // The page has started (its first call makes the install identity): the start-up, which alone
    // decides whether the window shows, is over.
    await waitFor("the page's start", () => existsSync(path.join(sb!.dataDir, "install_id")));
    expect(appWindows(sb).map((w) => w.mapped)).toEqual([false]);

    const second = start(["--minimized"]);
    expect((await second.exited).code).toBe(0);
    await waitFor("the window to be shown", () => appWindows(sb!)[0]?.mapped);
    expect(appWindows(sb)).toHaveLength(1); // no second window
    expect(first.child.exitCode).toBeNull();
  });

  it("hides on the close button and keeps running; SIGTERM ends it with status 0", async () => {
    sb = makeSandbox();
    const app = start();
    const win = await waitFor("the shown window", () => appWindows(sb!).find((w) => w.mapped)).catch(
      (e: Error) => {
        throw new Error(`${e.message}\n${launchReport(sb!, app)}`);
      },
    );
    expect([win.width, win.height]).toEqual([390, 844]);
    expect(x11("minsize", win.id)).toBe("360 640");

    const pid = findAppPid(sb);
    expect(pid).not.toBeNull();
    x11("close", win.id);
    await waitFor("the window to hide", () => appWindows(sb!)[0]?.mapped === false);
    // Still running and answering: a second launch hands over to it, and it shows its window.
    const second = start();
    expect((await second.exited).code).toBe(0);
    await waitFor("the window shown again", () => appWindows(sb!)[0]?.mapped);
    expect(findAppPid(sb)).toBe(pid);
    expect(processAlive(pid!)).toBe(true);

    process.kill(pid!, "SIGTERM");
    const { code } = await app.exited;
    expect(code).toBe(0);
  });

  it("a launch after a crash takes over from the dead instance", async () => {
    sb = makeSandbox();
    const crashed = start();
    await runningWindow(crashed);
    const pid = findAppPid(sb)!;
    process.kill(pid, "SIGKILL");
    await waitFor("the crash", () => !processAlive(pid));
    const next = start();
    await waitFor("a new window", () => appWindows(sb!).find((w) => w.mapped)).catch((e: Error) => {
      throw new Error(`${e.message}\n${launchReport(sb!, next)}`);
    });
    expect(next.child.exitCode).toBeNull();
    expect(findAppPid(sb)).not.toBe(pid);
  });
});
