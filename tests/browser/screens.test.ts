// Every screen of the page in Chromium at 390×844 against the demo world's account service:
// no horizontal overflow, an accessible name on every interactive element, no content a label
// keeps from being read, and text contrast of WCAG AA; a screen reader's read of each screen goes
// to the artifacts beside its screenshot. Notices are announced: their text arrives in a live
// region that was in the page before. Run with `npm run test:browser` (needs a demo build:
// build/, or $ORVYN_BUILD_DIR).

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shotName } from "../e2e/support/shoot";
import { artifactsDir } from "../e2e/support/world";
import {
  announcements,
  contentOutsideNames,
  contrastFailures,
  horizontalOverflow,
  screenReaderRead,
  unnamedControls,
  watchLiveRegions,
} from "./support/audits";
import { openBrowserDemo, type BrowserDemo } from "./support/browserDemo";

// Another demo world (a screenshot, another test run) may hold the fixed ports for a while.
const WORLD_WAIT_MS = 11 * 60_000;

let demo: BrowserDemo;

beforeAll(async () => {
  demo = await openBrowserDemo();
}, WORLD_WAIT_MS);
afterAll(async () => {
  await demo?.close();
});

/** Runs the three checks on what the page shows now; every finding is reported at once. A
 * screenshot of each screen goes to the artifacts folder. */
async function audit(name: string): Promise<void> {
  await demo.settle();
  const shot = path.join(artifactsDir(), "browser", `${name}.png`);
  mkdirSync(path.dirname(shot), { recursive: true });
  await demo.page.screenshot({ path: shot });
  const overflow = await horizontalOverflow(demo.page);
  const findings = {
    overflow:
      overflow.scrollWidth > overflow.viewportWidth || overflow.offenders.length > 0 ? overflow : null,
    unnamed: await unnamedControls(demo.page),
    unread: await contentOutsideNames(demo.page),
    contrast: await contrastFailures(demo.page),
  };
  writeFileSync(shot.replace(/\.png$/, ".json"), `${JSON.stringify(findings, null, 2)}\n`);
  writeFileSync(shot.replace(/\.png$/, ".read.txt"), `${(await screenReaderRead(demo.page)).join("\n")}\n`);
  expect(findings).toEqual({ overflow: null, unnamed: [], unread: [], contrast: [] });
}

describe("signed out", () => {
  it.each(["/login", "/register"])("%s", async (route) => {
    await demo.goto(route);
    expect(await demo.route()).toBe(route);
    await audit(shotName(route));
  });
});

describe("signed in as the demo account", () => {
  beforeAll(async () => {
    await demo.goto("/login");
    await demo.signIn();
  });

  it.each([
    "/",
    "/lines",
    "/plan",
    "/orders",
    "/tickets",
    "/traffic",
    "/invite",
    "/account",
    "/debug/api-endpoint",
  ])("%s", async (route) => {
    await demo.goto(route);
    expect(await demo.route()).toBe(route);
    await audit(shotName(route));
  });

  it("the profile tab", async () => {
    await demo.goto("/");
    await demo.page.getByRole("button", { name: "我的" }).click();
    await audit("profile");
  });
});

describe("notices are announced", () => {
  beforeAll(async () => {
    if ((await demo.route()) === "/login") await demo.signIn();
  });

  /** Runs `act` and waits for `text` to be announced; the region must have been there before. */
  async function announced(act: () => Promise<void>, text: RegExp): Promise<void> {
    await demo.settle();
    await watchLiveRegions(demo.page);
    await act();
    await demo.page.waitForFunction(
      (source) =>
        ((window as unknown as { __announcements?: { text: string }[] }).__announcements ?? []).some((a) =>
          new RegExp(source).test(a.text),
        ),
      text.source,
      { timeout: 20_000 },
    );
    const said = (await announcements(demo.page)).filter((a) => text.test(a.text));
    expect(said.length).toBeGreaterThan(0);
    expect(said.filter((a) => !a.regionWasThere)).toEqual([]);
  }

  it.each([
    // Outside the host the engine's status cannot be asked: the refresh fails, and says so.
    [
      "a screen's notice (the network tab's refresh)",
      "/",
      "刷新首页",
      /^(已更新|刷新失败|not inside the host)$/,
    ],
    ["the page's notice (the profile tab's refresh)", "/", "刷新我的页面", /^已更新$/],
    [
      "a notice with a close button (a failed line test)",
      "/lines",
      "检测线路",
      /线路检测失败|请先选择一条线路/,
    ],
    [
      "a snackbar (copying the invitation code)",
      "/invite",
      "复制邀请码",
      /^(已复制邀请码|复制失败，请手动复制邀请码)$/,
    ],
  ])("%s", async (_what, route, button, text) => {
    await demo.goto(route);
    await demo.settle();
    if (route === "/") {
      const tab = button === "刷新我的页面" ? "我的" : "网络";
      await demo.page.getByRole("button", { name: tab, exact: true }).click();
    }
    // Hidden buttons (the refreshes) are pressed as a keyboard user does: they have no size to click.
    await announced(
      () => demo.page.getByRole("button", { name: button, exact: true }).dispatchEvent("click"),
      text,
    );
  });
});
