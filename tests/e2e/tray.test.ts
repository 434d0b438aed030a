// The tray from outside, as a tray host drives it; and life without a tray host.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import {
  clickTrayItem,
  endPrograms,
  launchApp,
  launchReport,
  appWindows,
  makeSandbox,
  trayRecord,
  waitFor,
  x11,
  type AppProcess,
  type Sandbox,
} from "./support/desktop";

describe("tray", () => {
  let sb: Sandbox | undefined;
  const started: AppProcess[] = [];

  afterEach(async () => {
    await endPrograms(started, sb);
    sb = undefined;
  });

  function start(args: string[] = [], trayHost = true): AppProcess {
    const p = launchApp(sb!, args, { trayHost });
    started.push(p);
    return p;
  }

  async function trayReady(app: AppProcess) {
    await waitFor(
      "the tray item",
      () => existsSync(trayRecord(sb!)) && readFileSync(trayRecord(sb!), "utf8").includes("\nitem "),
    ).catch((e: Error) => {
      throw new Error(`${e.message}\n${launchReport(sb!, app)}`);
    });
  }

  it("shows the hidden window and quits with status 0", async () => {
    sb = makeSandbox();
    const app = start(["--minimized"]);
    await trayReady(app);
    await waitFor("the hidden window", () => appWindows(sb!)[0]?.mapped === false);
    clickTrayItem(sb, "显示窗口");
    await waitFor("the shown window", () => appWindows(sb!)[0]?.mapped);
    clickTrayItem(sb, "退出");
    expect((await app.exited).code).toBe(0);
  });

  it("turns launch at login on at the first start and over from the menu", async () => {
    sb = makeSandbox();
    const app = start();
    await trayReady(app);
    const entry = path.join(sb.env.XDG_CONFIG_HOME!, "autostart", "ORVYNJS.desktop");
    await waitFor("the autostart entry", () => existsSync(entry));
    expect(readFileSync(entry, "utf8")).toContain("--minimized");
    expect(readFileSync(path.join(sb.dataDir, "autostart_initialized"), "utf8")).toBe("1");

    clickTrayItem(sb, "开机自动启动");
    await waitFor("the entry to go", () => !existsSync(entry));
    clickTrayItem(sb, "开机自动启动");
    await waitFor("the entry to come back", () => existsSync(entry));
  });

  it("without a tray host the window is never hidden: close quits and --minimized shows it", async () => {
    sb = makeSandbox();
    const app = start(["--minimized"], false);
    await waitFor("the window", () => appWindows(sb!)[0]);
    // The page has started (its first call makes the install identity): the start-up, which alone
    // decides whether the window hides, is over.
    await waitFor("the page's start", () => existsSync(path.join(sb!.dataDir, "install_id")));
    const win = appWindows(sb)[0]!;
    expect(win.mapped).toBe(true);
    expect(app.output()).toContain("no tray host on this desktop");
    x11("close", win.id);
    expect((await app.exited).code).toBe(0);
  });
});
