// Static snapshots of the program's screens for the start-up floors, and a saved session to start
// the program with: the real program in the demo world (under WebDriver) shows the sign-in
// screen, signs in, picks a line and shows the connection screen; each screen is saved as one HTML
// file with its rendered DOM and every style rule in force, images inlined, and no scripts. The
// program's data folder and keyring as they are after that sign-in are kept as the saved session.
import { cpSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { hasControl, press } from "../tests/e2e/support/page";
import { waitFor } from "../tests/e2e/support/desktop";
import { openDemo, type Demo } from "../tests/e2e/support/world";
import type { DemoWorld } from "../tools/demo/world";

export interface Snapshots {
  /** The sign-in screen, signed out. */
  signIn: string;
  /** The connection screen, signed in with a line picked and not connected. */
  connection: string;
  /** The saved session: a data folder ("data": the program's folder and "keyrings") to copy. */
  session: string;
}

// Runs in the page: the document as static HTML. Style rules are read from the style sheets'
// rule lists (the UI kit inserts its rules there, not as text), images and url() references
// become data: addresses, and scripts, links and event attributes are left out.
const SERIALIZE = `
const done = arguments[arguments.length - 1];
const dataUrl = (url) => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    canvas.getContext("2d").drawImage(image, 0, 0);
    resolve(canvas.toDataURL("image/png"));
  };
  image.onerror = () => reject(new Error("cannot load " + url));
  image.src = url;
});
const inlineUrls = async (text, base) => {
  const found = [...text.matchAll(/url\\(\\s*(['"]?)([^'")]+)\\1\\s*\\)/g)].map((m) => m[2]);
  for (const url of new Set(found)) {
    if (url.startsWith("data:") || url.startsWith("#")) continue;
    text = text.split(url).join(await dataUrl(new URL(url, base).href));
  }
  return text;
};
(async () => {
  let css = "";
  for (const sheet of document.styleSheets) {
    const rules = Array.from(sheet.cssRules, (rule) => rule.cssText).join("\\n");
    css += (await inlineUrls(rules, sheet.href || location.href)) + "\\n";
  }
  const root = document.documentElement.cloneNode(true);
  for (const e of root.querySelectorAll("script, link, style, noscript, template, base, iframe")) e.remove();
  for (const e of root.querySelectorAll("*")) {
    for (const a of [...e.attributes]) if (/^on/i.test(a.name)) e.removeAttribute(a.name);
  }
  for (const image of root.querySelectorAll("img[src]")) {
    image.removeAttribute("srcset");
    image.setAttribute("src", await dataUrl(new URL(image.getAttribute("src"), location.href).href));
  }
  for (const e of root.querySelectorAll("[style]")) {
    e.setAttribute("style", await inlineUrls(e.getAttribute("style"), location.href));
  }
  const style = document.createElement("style");
  style.textContent = css;
  root.querySelector("head").appendChild(style);
  done({ ok: true, html: "<!doctype html>\\n" + root.outerHTML });
})().catch((error) => done({ ok: false, error: String(error) }));
`;

async function serialize(demo: Demo, file: string): Promise<string> {
  await demo.settle();
  const answer = await demo.driver.executeAsyncScript<{ ok: boolean; html?: string; error?: string }>(
    SERIALIZE,
  );
  if (!answer.ok || !answer.html) throw new Error(`snapshot of ${await demo.route()}: ${answer.error}`);
  if (/<script/i.test(answer.html)) throw new Error(`snapshot of ${await demo.route()} still holds a script`);
  writeFileSync(file, answer.html);
  return file;
}

/**
 * Captures the snapshots into `dir` with the real program in a demo world of its own; the world
 * keeps running (the caller closes it) so that the program started later finds its service.
 */
export async function captureSnapshots(dir: string): Promise<{ snapshots: Snapshots; world: DemoWorld }> {
  mkdirSync(dir, { recursive: true });
  const demo = await openDemo({ lockWaitMs: 60_000 });
  try {
    await demo.goto("/login");
    await waitFor("the sign-in screen", () => hasControl(demo.driver, "下一步"), 20_000);
    const signIn = await serialize(demo, path.join(dir, "sign-in.html"));

    await demo.signIn();
    await demo.goto("/lines");
    await press(demo.driver, /^香港 01，/);
    await waitFor("the connection screen", async () => (await demo.route()) === "/", 20_000);
    await waitFor("the picked line", () => hasControl(demo.driver, /^当前线路，香港 01/), 20_000);
    const connection = await serialize(demo, path.join(dir, "connection.html"));

    // The program ends with its driver; what it stored stays in the sandbox.
    await demo.session.stop();
    const session = path.join(dir, "session");
    const data = demo.sandbox.env.XDG_DATA_HOME ?? "";
    for (const leaf of ["ORVYNJS", "keyrings"]) {
      if (!existsSync(path.join(data, leaf))) throw new Error(`the signed-in sandbox has no ${leaf} folder`);
      cpSync(path.join(data, leaf), path.join(session, "data", leaf), { recursive: true });
    }
    demo.sandbox.cleanup();
    return { snapshots: { signIn, connection, session }, world: demo.world };
  } catch (error) {
    await demo.close();
    throw error;
  }
}
