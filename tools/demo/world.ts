// The demo world: everything the client talks to, on fixed loopback addresses (layout.json).
//
//   - the fake account service (tools/fakeservice) on every service address, seeded with the
//     demo fixture (accounts, plans, orders, tickets, notices, invitations, traffic), serving the
//     endpoint mirror files, its front page (e-mail codes, orders to pay) and the payment page;
//   - one shadowsocks line server (Debian ss-server) per online line of the subscription;
//   - the local web page with "/generate_204" for the URL test;
//   - the name server the line servers resolve the page's host name with.
//
// `startDemoWorld` is used by scripts/run.sh (tools/demo/main.ts) and by the end-to-end tests
// (tests/e2e/support/world.ts). Only one world runs per machine (worldLock.ts).

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { str, type Fixture } from "../fakeservice/fixture";
import { startFakeService, type FakeService, type Fault } from "../fakeservice/server";
import { demoFixture } from "./demoFixture";
import { delayTestUrl, demoLayout, type DemoLayout } from "./layout";
import { startLineServer, type LineServer } from "./lineServers";
import { startNameServer, type NameServer } from "./nameServer";
import { startWebPage, type WebPage } from "./webPage";
import { lockWorld } from "./worldLock";

export interface DemoWorldOptions {
  /** Recorded in the world lock: "run" for scripts/run.sh, "test" for tests and screenshots. */
  owner: "run" | "test";
  /** The seed (a fixture or its file); payment is always made demo-style (demoFixture.ts). */
  fixture?: Fixture | string;
  /** Fault switches from the start, by route (see tools/fakeservice/README.md). */
  faults?: Record<string, Fault>;
  /** Where the line servers' logs go (default: a temporary folder, removed when the world closes). */
  logDir?: string;
  /** The fake service's log: one line per request, and the e-mail codes it issues. */
  log?: (line: string) => void;
  /** How long to wait for a world that runs already (default 0: fail at once). */
  lockWaitMs?: number;
  layout?: DemoLayout;
}

export interface DemoWorld {
  readonly layout: DemoLayout;
  readonly service: FakeService;
  readonly page: WebPage;
  /** The line servers, in line order (offline lines have none). */
  readonly lineServers: LineServer[];
  readonly logDir: string;
  /** Variables for the program's environment: the substitute engine's delay test goes to the local page. */
  readonly programEnv: Record<string, string>;
  close(): Promise<void>;
}

function isOnline(value: unknown): boolean {
  return value === true || value === 1 || value === "1";
}

export async function startDemoWorld(options: DemoWorldOptions): Promise<DemoWorld> {
  const layout = options.layout ?? demoLayout;
  const lock = await lockWorld(options.owner, options.lockWaitMs ?? 0);
  const logDir = options.logDir ?? mkdtempSync(path.join(tmpdir(), "orvyn-demo-logs-"));
  const closers: (() => Promise<void>)[] = [];
  if (options.logDir === undefined) {
    closers.push(() => Promise.resolve(rmSync(logDir, { recursive: true, force: true })));
  }
  const close = async () => {
    for (const c of closers.splice(0).reverse()) await c().catch(() => undefined);
    lock.release();
  };
  try {
    const fixture = demoFixture(options.fixture);
    const names: NameServer = await startNameServer(layout.dns, {
      [layout.page.hostName]: layout.page.address,
    });
    closers.push(() => names.close());
    const page = await startWebPage(layout.page);
    closers.push(() => page.close());
    const lineServers: LineServer[] = [];
    for (const [i, line] of fixture.servers.entries()) {
      const at = layout.lines[i];
      if (!at || !isOnline(line.is_online) || (str(line.type) || "shadowsocks") !== "shadowsocks") continue;
      const server = await startLineServer(
        {
          ...at,
          name: line.name,
          password: str(line.password),
          cipher: str(line.cipher) || "aes-128-gcm",
        },
        layout.dns,
        logDir,
      );
      closers.push(() => server.stop());
      lineServers.push(server);
    }
    const service = await startFakeService({
      fixture,
      addresses: layout.service.addresses,
      port: layout.service.port,
      lineServers: layout.lines.map((l) => ({ host: l.address, port: l.port })),
      faults: options.faults,
      log: options.log,
    });
    closers.push(() => service.close());
    return {
      layout,
      service,
      page,
      lineServers,
      logDir,
      programEnv: { SBSUB_DELAY_TEST_URL: delayTestUrl(layout) },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}
