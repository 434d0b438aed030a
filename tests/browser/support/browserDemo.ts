// The page outside the host: the UI bundle of a demo build served on loopback and opened in
// Debian's Chromium (driven by playwright-core) at 390×844, against the demo world's fake account
// service. Without the host the page keeps its settings in local storage and sends account calls
// with its own fetch; Chromium maps the API host name to the service's first address and no
// other name resolves, so nothing leaves loopback.
//
//   const demo = await openBrowserDemo();
//   await demo.signIn();
//   await demo.goto("/plan");
//   await demo.settle();
//   ...
//   await demo.close();

import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { demoBuildProblem } from "../../../tools/demo/demoBuild";
import { startDemoWorld, type DemoWorld } from "../../../tools/demo/world";
import type { Fault } from "../../../tools/fakeservice/server";

export const CHROMIUM = "/usr/bin/chromium";
export const VIEWPORT = { width: 390, height: 844 };

const repoRoot = path.resolve(import.meta.dirname, "../../..");
const buildDir = process.env.ORVYN_BUILD_DIR ?? path.join(repoRoot, "build");

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

/** Serves a folder's files on 127.0.0.1 (a free port); "/" is index.html. */
async function serveFolder(root: string): Promise<{ origin: string; close(): Promise<void> }> {
  const server: Server = createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = path.join(root, pathname === "/" ? "index.html" : pathname);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error("not a file");
      res.writeHead(200, {
        "Content-Type": contentTypes[path.extname(file)] ?? "application/octet-stream",
        "Cache-Control": "no-store",
      });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export interface BrowserDemo {
  world: DemoWorld;
  context: BrowserContext;
  page: Page;
  goto(route: string): Promise<void>;
  route(): Promise<string>;
  signIn(account?: { email: string; password: string }): Promise<void>;
  /** Fonts loaded, no account call for `quietMs`, animations finished. */
  settle(quietMs?: number): Promise<void>;
  close(): Promise<void>;
}

export interface BrowserDemoOptions {
  faults?: Record<string, Fault>;
  lockWaitMs?: number;
}

export async function openBrowserDemo(options: BrowserDemoOptions = {}): Promise<BrowserDemo> {
  const problem = demoBuildProblem(buildDir);
  if (problem !== null) throw new Error(problem);
  const bundle = path.join(buildDir, "ui-dist");
  const world = await startDemoWorld({
    owner: "test",
    faults: options.faults,
    lockWaitMs: options.lockWaitMs ?? 600_000,
  });
  const closers: (() => Promise<void>)[] = [() => world.close()];
  const close = async () => {
    for (const c of closers.splice(0).reverse()) await c().catch(() => undefined);
  };
  try {
    const site = await serveFolder(bundle);
    closers.push(() => site.close());
    const profile = mkdtempSync(path.join(tmpdir(), "orvyn-chromium-"));
    closers.push(() => Promise.resolve(rmSync(profile, { recursive: true, force: true })));
    const apiHost = new URL(world.layout.build.VITE_API_BASE_URL ?? "").hostname;
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: VIEWPORT,
      deviceScaleFactor: 1,
      locale: "zh-CN",
      args: [
        ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        `--host-resolver-rules=MAP ${apiHost} ${world.layout.service.addresses[0]}, MAP * ~NOTFOUND, EXCLUDE 127.*`,
      ],
    });
    closers.push(() => context.close());
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${site.origin}/index.html#/login`);
    await page.waitForFunction(() => (document.getElementById("root")?.textContent ?? "") !== "");

    const route = async () =>
      (await page.evaluate(() => location.hash.replace(/^#/, "") || "/")).split("?")[0] ?? "/";
    const demo: BrowserDemo = {
      world,
      context,
      page,
      route,
      async goto(target) {
        await page.evaluate((t) => (location.hash = t), target);
        await page.waitForFunction((t) => (location.hash.replace(/^#/, "") || "/").startsWith(t), target, {
          timeout: 10_000,
        });
      },
      async signIn(account = world.layout.account) {
        if ((await route()) !== "/login") await demo.goto("/login");
        const email = page.locator('input[autocomplete="email"]');
        await email.waitFor({ timeout: 10_000 });
        await email.fill(account.email);
        await page.locator('input[autocomplete="current-password"]').fill(account.password);
        await page.getByRole("button", { name: "下一步" }).click();
        await page.waitForFunction(() => (location.hash.replace(/^#/, "") || "/") === "/", undefined, {
          timeout: 20_000,
        });
      },
      async settle(quietMs = 600) {
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        let count = -1;
        let since = Date.now();
        const deadline = Date.now() + 30_000;
        while (Date.now() < deadline) {
          const now = world.service.requests().length;
          if (now !== count) {
            count = now;
            since = Date.now();
          } else if (Date.now() - since >= quietMs) {
            break;
          }
          await new Promise((r) => setTimeout(r, 100));
        }
        // Transitions end within a few hundred milliseconds; spinners never end and are not waited for.
        await page.evaluate(() => {
          const ending = document
            .getAnimations()
            .filter((a) => a.effect !== null && a.effect.getComputedTiming().endTime !== Infinity)
            .map((a) => a.finished.catch(() => undefined));
          return Promise.race([Promise.all(ending), new Promise((r) => setTimeout(r, 3000))]).then(
            () => undefined,
          );
        });
      },
      close,
    };
    return demo;
  } catch (error) {
    await close();
    throw error;
  }
}
