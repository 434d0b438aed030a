// A Secret Service of the tests' own: a private session bus and a GNOME Keyring unlocked with a
// test password, in a temporary home. Nothing touches the user's bus or keyrings. The processes
// are ended by their ids in stop().
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

export interface PrivateSecretService {
  /** Environment for a program that should use this bus and keyring. */
  env: NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

function ended(child: ChildProcess): Promise<void> {
  return child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((resolve) => child.once("exit", () => resolve()));
}

export async function startSecretService(): Promise<PrivateSecretService> {
  const root = mkdtempSync(path.join(tmpdir(), "orvyn-keyring-"));
  const dirs = {
    HOME: root,
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "run"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  const env: NodeJS.ProcessEnv = { ...process.env, ...dirs };
  delete env.DISPLAY; // a prompt fails at once instead of waiting for a user
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;

  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const children: ChildProcess[] = [bus];
  const stop = async () => {
    for (const child of children.reverse()) {
      child.kill("SIGKILL");
      await ended(child);
    }
    rmSync(root, { recursive: true, force: true });
  };
  try {
    const address = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the session bus did not start")), 10_000);
      createInterface({ input: bus.stdout }).once("line", (line) => {
        clearTimeout(timer);
        resolve(line.trim());
      });
    });
    env.DBUS_SESSION_BUS_ADDRESS = address;

    const keyring = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    });
    children.push(keyring);
    keyring.stdin.end("orvyn-test-keyring");
    const deadline = Date.now() + 10_000;
    for (;;) {
      const owner = spawnSync(
        "dbus-send",
        [
          "--session",
          "--print-reply",
          "--dest=org.freedesktop.DBus",
          "/org/freedesktop/DBus",
          "org.freedesktop.DBus.NameHasOwner",
          "string:org.freedesktop.secrets",
        ],
        { env, encoding: "utf8", timeout: 5_000 },
      );
      if (owner.stdout.includes("boolean true")) break;
      if (Date.now() > deadline) throw new Error("the keyring did not start");
      await new Promise((r) => setTimeout(r, 100));
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { env: { ...dirs, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS }, stop };
}
