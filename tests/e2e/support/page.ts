// Acting on the program's page as a user does: controls by their accessible name or text,
// typing into fields, waiting for texts. Every wait is on a condition.

import type { WebDriver, WebElement } from "selenium-webdriver";
import { By } from "selenium-webdriver";
import { waitFor } from "./desktop";

/** Inside an open sheet or dialog. */
export const inDialog = '[role="dialog"], [role="alertdialog"]';

const CONTROLS = [
  "button",
  "a[href]",
  '[role="button"]',
  '[role="tab"]',
  '[role="radio"]',
  '[role="checkbox"]',
  '[role="switch"]',
  '[role="option"]',
  '[role="menuitem"]',
  'input[type="checkbox"]',
];

function matches(name: string | RegExp, label: string, text: string): boolean {
  return typeof name === "string" ? label === name || text === name : name.test(label) || name.test(text);
}

/** The first visible element matching `css` whose accessible label or text is `name`, or null. */
export async function visibleByName(
  driver: WebDriver,
  css: string,
  name: string | RegExp,
): Promise<WebElement | null> {
  let found: WebElement[];
  try {
    found = await driver.findElements(By.css(css));
  } catch {
    // The page replaced an element while the driver was listing them: no match this time.
    return null;
  }
  for (const element of found) {
    try {
      const label = (await element.getAttribute("aria-label")) ?? "";
      const text = (await element.getText()).trim();
      if (matches(name, label, text) && (await element.isDisplayed())) return element;
    } catch {
      // went away meanwhile
    }
  }
  return null;
}

/** Whether a visible control of that name is there (inside `scope`, a CSS selector). */
export async function hasControl(driver: WebDriver, name: string | RegExp, scope = ""): Promise<boolean> {
  const css = CONTROLS.map((c) => `${scope} ${c}`.trim()).join(", ");
  return (await visibleByName(driver, css, name)) !== null;
}

/** Presses the first visible, enabled control of that name, retrying while it slides in. */
export async function press(
  driver: WebDriver,
  name: string | RegExp,
  scope = "",
  timeoutMs = 20_000,
): Promise<void> {
  const css =
    scope === ""
      ? CONTROLS.join(", ")
      : scope
          .split(",")
          .flatMap((s) => CONTROLS.map((c) => `${s.trim()} ${c}`))
          .join(", ");
  await waitFor(
    `the control ${String(name)}`,
    async () => {
      const element = await visibleByName(driver, css, name);
      if (!element || !(await element.isEnabled())) return false;
      try {
        // As a user scrolls a control clear of bars fixed at the top or bottom before pressing it.
        await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
        await element.click();
        return true;
      } catch {
        return false; // still moving in, or covered for a moment
      }
    },
    timeoutMs,
  );
}

/** Types into the visible field matching `css` (cleared first). */
export async function typeInto(driver: WebDriver, css: string, text: string): Promise<void> {
  const field = await waitFor(
    `the field ${css}`,
    async () => {
      try {
        for (const element of await driver.findElements(By.css(css))) {
          if (await element.isDisplayed()) return element;
        }
      } catch {
        // replaced while looked at: look again
      }
      return null;
    },
    20_000,
  );
  await field.clear();
  await field.sendKeys(text);
}

export async function pageText(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>("return document.body.innerText");
}

export async function waitForText(
  driver: WebDriver,
  text: string | RegExp,
  timeoutMs = 20_000,
): Promise<string> {
  return waitFor(
    `the text ${String(text)}`,
    async () => {
      const all = await pageText(driver);
      if (typeof text === "string") return all.includes(text) ? text : null;
      return text.exec(all)?.[0] ?? null;
    },
    timeoutMs,
  );
}

/** Whether the checkbox or switch input with that accessible label is checked. */
export async function isChecked(driver: WebDriver, label: string): Promise<boolean> {
  return driver.executeScript<boolean>(
    `const input = [...document.querySelectorAll('input')].find((i) => i.getAttribute('aria-label') === arguments[0]);
     if (!input) throw new Error('no input labelled ' + arguments[0]);
     return input.checked;`,
    label,
  );
}

/** Flips the switch (checkbox input) with that accessible label, as a click on it does. */
export async function toggle(driver: WebDriver, label: string): Promise<void> {
  await driver.executeScript(
    `const input = [...document.querySelectorAll('input')].find((i) => i.getAttribute('aria-label') === arguments[0]);
     if (!input) throw new Error('no input labelled ' + arguments[0]);
     input.click();`,
    label,
  );
}

/** The shown text of the first element whose accessible label matches, or null. */
export async function textOfLabelled(driver: WebDriver, label: RegExp): Promise<string | null> {
  return driver.executeScript<string | null>(
    `const pattern = new RegExp(arguments[0], arguments[1]);
     const found = [...document.querySelectorAll('[aria-label]')].find((e) => pattern.test(e.getAttribute('aria-label')));
     return found ? found.innerText : null;`,
    label.source,
    label.flags,
  );
}

/** The route the page shows (the part of the address after "#", without a query). */
export async function currentRoute(driver: WebDriver): Promise<string> {
  const hash = await driver.executeScript<string>("return location.hash.replace(/^#/, '') || '/'");
  return hash.split("?")[0] ?? "/";
}

/** Back to the home screen as a user goes there: "返回" on each screen above it. */
export async function backHome(driver: WebDriver): Promise<void> {
  for (let depth = 0; (await currentRoute(driver)) !== "/"; depth += 1) {
    if (depth === 4) throw new Error(`no way back home from ${await currentRoute(driver)}`);
    const from = await currentRoute(driver);
    await press(driver, "返回");
    await waitFor(`a step back from ${from}`, async () => (await currentRoute(driver)) !== from);
  }
}

/** The profile tab ("我的") of the home screen, from wherever the page is. */
export async function openProfileTab(driver: WebDriver): Promise<void> {
  await backHome(driver);
  await press(driver, "我的", '[aria-label="底部导航"]');
  await waitFor("the profile tab", () => visibleByName(driver, "nav", "账号功能"));
}

/**
 * A screen reached from the profile tab by the control a user presses there: a row of its menu
 * ("我的订单", "流量明细", …), "管理" for the account, "选购套餐"/"转换套餐" for the plans.
 */
export async function openFromProfile(
  driver: WebDriver,
  control: string | RegExp,
  route: string,
): Promise<void> {
  await openProfileTab(driver);
  await press(driver, control, "main");
  await waitFor(`the screen ${route}`, async () => (await currentRoute(driver)) === route);
}

/** The network tab ("网络") of the home screen, from wherever the page is. */
export async function openNetworkTab(driver: WebDriver): Promise<void> {
  await backHome(driver);
  await press(driver, "网络", '[aria-label="底部导航"]');
  await waitFor("the network tab", () => visibleByName(driver, "button", /^当前线路，/));
}
