// Every screen of the page in Chromium at 390×844 against the demo world's account service:
// no horizontal overflow, an accessible name on every interactive element, and text contrast of
// WCAG AA. Run with `npm run test:browser` (needs a demo build: build/, or $ORVYN_BUILD_DIR).

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shotName } from "../e2e/support/shoot";
import { artifactsDir } from "../e2e/support/world";
import { contrastFailures, horizontalOverflow, unnamedControls } from "./support/audits";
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
    contrast: await contrastFailures(demo.page),
  };
  writeFileSync(shot.replace(/\.png$/, ".json"), `${JSON.stringify(findings, null, 2)}\n`);
  expect(findings).toEqual({ overflow: null, unnamed: [], contrast: [] });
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
