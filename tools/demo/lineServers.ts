// The demo's line servers: one Debian `ss-server` (shadowsocks-libev) per served line, each on
// its own loopback address. A server resolves the targets it is asked for through the demo's
// name server and connects out from its own address, so the local page sees (and the server's
// log shows) which line carried a request. Each server ends with the process that started it
// (`setpriv --pdeathsig`), so a crash of the demo leaves none behind.

import { spawn, type ChildProcess } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { connect } from "node:net";
import path from "node:path";
import type { Endpoint } from "./layout";

export const SS_SERVER = "/usr/bin/ss-server";
const SETPRIV = "/usr/bin/setpriv";

export interface LineServerSetup extends Endpoint {
  name: string;
  password: string;
  cipher: string;
}

export interface LineServer {
  readonly setup: LineServerSetup;
  readonly pid: number;
  readonly logFile: string;
  /** Everything the server logged so far. */
  log(): string;
  /** "host:port" of every target the server was asked to connect to, in order. */
  targets(): string[];
  stop(): Promise<void>;
}

function portOpen(endpoint: Endpoint): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(endpoint.port, endpoint.address);
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

/** The targets in an ss-server log: its "connect to host:port" lines. */
export function targetsInLog(text: string): string[] {
  return [...text.matchAll(/\] connect to (\S+)/g)].map((m) => m[1] ?? "");
}

function ended(child: ChildProcess): Promise<void> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once("exit", () => resolve());
  });
}

export async function startLineServer(
  setup: LineServerSetup,
  nameServer: Endpoint,
  logDir: string,
): Promise<LineServer> {
  if (!existsSync(SS_SERVER)) {
    throw new Error(`${SS_SERVER} is missing: run scripts/setup.sh (package shadowsocks-libev)`);
  }
  const logFile = path.join(logDir, `line-${setup.address}-${setup.port}.log`);
  const file = createWriteStream(logFile, { flags: "a" });
  let text = "";
  const args = [
    "--pdeathsig",
    "TERM",
    SS_SERVER,
    "-s",
    setup.address,
    "-p",
    String(setup.port),
    "-b",
    setup.address,
    "-k",
    setup.password,
    "-m",
    setup.cipher,
    "-d",
    `${nameServer.address}:${nameServer.port}`,
    "-t",
    "60",
    "-v",
  ];
  const child = spawn(SETPRIV, args, { stdio: ["ignore", "pipe", "pipe"] });
  const take = (chunk: Buffer) => {
    text += chunk.toString();
    file.write(chunk);
  };
  child.stdout?.on("data", take);
  child.stderr?.on("data", take);
  const exited = ended(child);
  const deadline = Date.now() + 10_000;
  while (!(await portOpen(setup))) {
    if (child.exitCode !== null || child.signalCode !== null || Date.now() > deadline) {
      child.kill("SIGKILL");
      await exited;
      file.end();
      throw new Error(`line server ${setup.name} on ${setup.address}:${setup.port} did not start:\n${text}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    setup,
    pid: child.pid ?? 0,
    logFile,
    log: () => text,
    targets: () => targetsInLog(text),
    stop: async () => {
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
      await exited;
      clearTimeout(timer);
      await new Promise<void>((resolve) => file.end(() => resolve()));
    },
  };
}
