// A mouse user in the real window: the wheel scrolls the screens (also those with pull-to-refresh),
// and after connecting the connect control is not hidden under the update bar and the navigation.
// WebDriver's clicks scroll their target into view and WebKitWebDriver's wheel actions dispatch
// wheel events without scrolling anything, so the wheel here is the X server's (XTEST: the events a
// real mouse sends) and presses go through the page's own click(), which scrolls nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultFixturePath, loadFixture, type Fixture } from "../../tools/fakeservice/fixture";
import { findAppPid, mainWindows, waitFor, x11 } from "./support/desktop";
import { find, openDemo, type Demo } from "./support/world";

let demo: Demo;

/** The demo seed with an update on offer for every platform, so that the update bar shows. */
function fixtureWithUpdate(): Fixture {
  const fixture = loadFixture(defaultFixturePath);
  const version = fixture.site.app_version as Record<string, string>;
  version.version = "6.9.0";
  version.download_url = "https://download.orvyn.test/ORVYNJS-6.9.0.zip";
  return fixture;
}

beforeAll(async () => {
  demo = await openDemo({ fixture: fixtureWithUpdate() });
  await demo.signIn();
});
afterAll(async () => {
  await demo?.close();
});

/** Turns the wheel over a point of the window (CSS pixels from its top left). */
function wheelAt(x: number, y: number, notches: number): void {
  const pid = findAppPid(demo.sandbox);
  const window = pid === null ? undefined : mainWindows(pid).find((w) => w.mapped);
  if (!window) throw new Error("the program's window is not on screen");
  x11("wheel", `${window.x + x},${window.y + y},${notches}`);
}

interface Box {
  top: number;
  bottom: number;
}

/** Where an element is in the window now (null when the page has none). */
async function boxOf(css: string): Promise<Box | null> {
  return demo.driver.executeScript<Box | null>(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     return { top: r.top, bottom: r.bottom };`,
    css,
  );
}

/** How far the document and the screen's scroll areas are scrolled, added up. */
async function scrolled(): Promise<number> {
  return demo.driver.executeScript<number>(
    `let sum = document.scrollingElement.scrollTop;
     for (const e of document.querySelectorAll(".pull-to-refresh, .plan-overlay")) sum += e.scrollTop;
     return sum;`,
  );
}

async function toTop(): Promise<void> {
  await demo.driver.executeScript(
    `document.scrollingElement.scrollTop = 0;
     for (const e of document.querySelectorAll(".pull-to-refresh, .plan-overlay")) e.scrollTop = 0;`,
  );
}

const innerHeight = () => demo.driver.executeScript<number>("return innerHeight");

describe("the mouse wheel in the real window", () => {
  it("scrolls the plan list to its last card", async () => {
    await demo.goto("/plan");
    await demo.settle();
    await toTop();
    const lastCard = 'article[aria-labelledby^="plan-card-"]:last-of-type';
    const before = await boxOf(lastCard);
    expect(before).not.toBeNull();
    const height = await innerHeight();
    // The seed's plans do not fit: the last card starts below the window.
    expect(before!.bottom).toBeGreaterThan(height);
    wheelAt(195, 500, 10);
    // The wheel scrolls smoothly: wait for the end of the glide.
    await waitFor(
      "the last card in the window",
      async () => (await boxOf(lastCard))!.bottom <= height,
      5_000,
    );
    expect(await scrolled()).toBeGreaterThan(0);
  });

  it("keeps the connect control clear of the update bar after connecting, and scrolls home", async () => {
    await demo.goto("/lines");
    await demo.settle();
    await demo.driver.executeScript(
      `[...document.querySelectorAll("[data-line-row]")].find((b) => b.getAttribute("aria-label").startsWith("香港 01")).click()`,
    );
    await waitFor("the home screen", async () => (await demo.route()) === "/", 10_000);
    await demo.settle();
    await waitFor("the update bar", () => find(demo.driver, ".update-bar"), 10_000);
    await toTop();
    const press = `document.querySelector('.connect-control button').click()`;
    await demo.driver.executeScript(press);
    await waitFor(
      "the connection",
      () => find(demo.driver, '.connect-control button[aria-label="断开连接"]'),
      60_000,
    ).catch(async (e: unknown) => {
      console.log(await demo.screenshot("wheel-connect"));
      throw e;
    });
    await waitFor("the local inbounds", () => find(demo.driver, "#inbounds-title"), 10_000);
    await demo.settle();
    const button = await boxOf(".connect-control button");
    const bars = await boxOf(".home-bottom-bars");
    expect(button).not.toBeNull();
    expect(bars).not.toBeNull();
    // The whole control is in the window and above the bars at the bottom.
    expect(button!.top).toBeGreaterThanOrEqual(0);
    expect(button!.bottom).toBeLessThanOrEqual(bars!.top);

    // The wheel moves the page both ways over the cards.
    await toTop();
    const start = await scrolled();
    wheelAt(195, 300, 5);
    await waitFor("the page to scroll down", async () => (await scrolled()) > start, 5_000);
    wheelAt(195, 300, -5);
    await waitFor("the page to scroll back up", async () => (await scrolled()) === 0, 5_000);

    // Disconnect again, through the page.
    await demo.driver.executeScript(press);
    await waitFor(
      "the disconnection",
      () => find(demo.driver, '.connect-control button[aria-label="连接"]'),
      30_000,
    );
  });
});
