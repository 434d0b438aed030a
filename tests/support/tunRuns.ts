// The files of the host's TUN runs in its data folder: each run has an id, its stop flag
// "tun-<id>.stop" and the folder "tun-<id>/" that the root wrapper makes, with "tun.pid" (removed
// as the guard's last step) and "singbox-tun.log". The id of the last start is in the record of
// the text root ran ("tun-up.sh").
import { cpSync, existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { buildDir, type Harness } from "./harness";
import { liveProcesses } from "./processes";

export interface TunRunFiles {
  id: string;
  dir: string;
  pidFile: string;
  log: string;
  stopFlag: string;
}

const RUN_NAME = /^tun-[0-9a-f]{16}$/;

export function tunRunFiles(dataDir: string, id: string): TunRunFiles {
  const dir = path.join(dataDir, `tun-${id}`);
  return {
    id,
    dir,
    pidFile: path.join(dir, "tun.pid"),
    log: path.join(dir, "singbox-tun.log"),
    stopFlag: path.join(dataDir, `tun-${id}.stop`),
  };
}

/** The run of the last TUN start, named in the record of what root ran. */
export function lastTunRun(dataDir: string): TunRunFiles {
  const record = readFileSync(path.join(dataDir, "tun-up.sh"), "utf8");
  const id = /tun-([0-9a-f]{16})/.exec(record)?.[1];
  if (id === undefined) throw new Error("the record of the TUN wrapper names no run");
  return tunRunFiles(dataDir, id);
}

/** Every run whose guard still runs (its pid file is there). */
export function liveTunRuns(dataDir: string): TunRunFiles[] {
  if (!existsSync(dataDir)) return [];
  return readdirSync(dataDir)
    .filter((name) => RUN_NAME.test(name))
    .map((name) => tunRunFiles(dataDir, name.slice("tun-".length)))
    .filter((run) => existsSync(run.pidFile));
}

/** Asks every guard that still runs to end its engine, as a stop would. */
export function stopTunRuns(dataDir: string): TunRunFiles[] {
  const runs = liveTunRuns(dataDir);
  for (const run of runs) writeFileSync(run.stopFlag, "1");
  return runs;
}

/** Processes (not zombies) whose command line holds the text in one of its arguments. */
export function processesMentioning(text: string): number[] {
  return liveProcesses((args) => args.some((arg) => arg.includes(text)));
}

/** The ports of a TUN engine: REST (9091), SOCKS, HTTP. */
export const TUN_PORTS = [9091, 33210, 33211];

/** Copies the build's rule sets into the host's resource folder, as an install has them. */
export function provideRuleSets(harness: Harness): void {
  cpSync(path.join(buildDir, "resources", "rules"), path.join(harness.resourceDir, "rules"), {
    recursive: true,
  });
}
