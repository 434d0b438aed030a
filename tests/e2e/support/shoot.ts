// Screenshots of screens in the demo world (see world.ts):
//
//   npm run shoot -- <route>... [--fault ROUTE=JSON]... [--fixture FILE] [--signed-out] [--out FILE]
//
// Starts the demo world and the program, signs in as the demo user (unless --signed-out), and for
// each route opens it, waits until the page is quiet and writes a 390×844 PNG: to --out (one
// route only), else to $ORVYN_ARTIFACTS or /tmp/orvyn-shots, named after the route. Prints
// the files.

import path from "node:path";
import { lockHolder, WorldBusy } from "../../../tools/demo/worldLock";
import { validateFault, type Fault } from "../../../tools/fakeservice/faults";
import { artifactsDir, openDemo, type Demo } from "./world";

const usage = `Usage: npm run shoot -- <route>... [options]
  <route>              a hash route such as /plan, /orders, /login (several: one shot each)
  --fault ROUTE=JSON   a fault switch of the fake service, e.g. '/api/v1/user/plan/fetch={"status":500}'
                       (keys: delayMs, status, body, headers, envelopeFailure, reset, hang, times)
  --fixture FILE       another seed for the fake service (default tools/fakeservice/fixtures/default.json)
  --signed-out         do not sign in
  --out FILE           where the PNG goes (one route only)
  --wait-ms N          wait this much longer before each shot`;

interface ShootArgs {
  routes: string[];
  faults: Record<string, Fault>;
  fixture?: string;
  signedOut: boolean;
  out?: string;
  waitMs: number;
}

function fail(message: string): never {
  process.stderr.write(`shoot: ${message}\n${usage}\n`);
  process.exit(2);
}

export function parseShootArgs(argv: string[]): ShootArgs {
  const args: ShootArgs = { routes: [], faults: {}, signedOut: false, waitMs: 0 };
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i] ?? "";
    const value = () => {
      i += 1;
      return argv[i] ?? fail(`${flag} needs a value`);
    };
    if (flag === "--fault") {
      const text = value();
      const eq = text.indexOf("=");
      if (eq <= 0) fail(`--fault needs ROUTE=JSON, got ${text}`);
      try {
        args.faults[text.slice(0, eq)] = validateFault(JSON.parse(text.slice(eq + 1)));
      } catch (error) {
        fail(`--fault ${text.slice(0, eq)}: ${(error as Error).message}`);
      }
    } else if (flag === "--fixture") {
      args.fixture = path.resolve(value());
    } else if (flag === "--signed-out") {
      args.signedOut = true;
    } else if (flag === "--out") {
      args.out = path.resolve(value());
    } else if (flag === "--wait-ms") {
      args.waitMs = Number(value());
      if (!Number.isInteger(args.waitMs) || args.waitMs < 0) fail("--wait-ms needs a number of milliseconds");
    } else if (flag === "--help" || flag === "-h") {
      process.stdout.write(`${usage}\n`);
      process.exit(0);
    } else if (flag.startsWith("/")) {
      args.routes.push(flag);
    } else {
      fail(`unknown argument ${flag}`);
    }
  }
  if (args.routes.length === 0) fail("name a route");
  if (args.out !== undefined && args.routes.length > 1) fail("--out takes one route");
  return args;
}

/** The file name of a route's shot: "/" → "home", "/debug/api-endpoint" → "debug-api-endpoint". */
export function shotName(route: string, suffix = ""): string {
  const base = route.replace(/^\/+|\/+$/g, "").replace(/[^\w]+/g, "-") || "home";
  return suffix === "" ? base : `${base}-${suffix}`;
}

async function main(): Promise<void> {
  const args = parseShootArgs(process.argv.slice(2));
  const suffix = Object.keys(args.faults).length > 0 ? "fault" : args.fixture ? "fixture" : "";
  const holder = lockHolder();
  if (holder !== null && holder.pid !== process.pid) {
    process.stderr.write(`shoot: ${new WorldBusy(holder).message}; waiting for it to end…\n`);
  }
  process.stderr.write("shoot: starting the demo world and the program…\n");
  let demo: Demo | undefined;
  let code = 0;
  const stop = () => void demo?.close().finally(() => process.exit(130));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
  try {
    demo = await openDemo({ faults: args.faults, fixture: args.fixture });
    if (!args.signedOut) await demo.signIn();
    for (const route of args.routes) {
      await demo.goto(route);
      await demo.settle();
      if (args.waitMs > 0) await new Promise((r) => setTimeout(r, args.waitMs));
      const shown = await demo.route();
      if (shown !== route) process.stderr.write(`shoot: ${route} shows ${shown} (guard or redirect)\n`);
      const file = await demo.screenshot(shotName(route, suffix), args.out);
      process.stdout.write(`${file}\n`);
    }
  } catch (error) {
    process.stderr.write(
      `shoot: ${error instanceof Error ? `${error.name}: ${error.message}` : String(error)}\n`,
    );
    code = 1;
  } finally {
    await demo?.close();
  }
  if (code === 0 && args.out === undefined) process.stderr.write(`shoot: files in ${artifactsDir()}\n`);
  process.exit(code);
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(import.meta.filename)) {
  void main();
}
