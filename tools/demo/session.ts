// Where the demo's program runs: on a real desktop in the user's own session (its bus, tray and
// proxy settings stay the desktop's); where no desktop session is found (no display, or no
// session bus), in a session of the demo's own: a private X server when there is no display, a
// private session bus, and on that bus the keyring daemon, unlocked with a password of the
// demo's own kept in the demo's folder. The program's first sign-in then finds an unlocked
// keyring at once, instead of a "Choose password for new keyring" prompt; its keyring files lie
// in the demo's folder ($XDG_DATA_HOME/keyrings), apart from the user's.

import { randomBytes } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

/** The file in the demo's folder that holds the password of the demo's own keyring. */
export const KEYRING_PASSWORD_FILE = "keyring-password";

/** Inside the demo's own session bus: the keyring daemon unlocked (the password on its input),
 * then, once it answers on the bus, the program ("$@"). */
export const OWN_SESSION_SCRIPT = `gnome-keyring-daemon --unlock --components=secrets --daemonize \\
    <"$ORVYN_DEMO_KEYRING_PASSWORD_FILE" >/dev/null || { echo "demo: the keyring daemon did not start" >&2; exit 1; }
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || { echo "demo: the keyring daemon did not answer" >&2; exit 1; }; sleep 0.05
done
exec "$@"`;

/** The password of the demo's keyring: read from the demo's folder, made (0600) the first time. */
export function demoKeyringPasswordFile(demoFolder: string): string {
  const file = path.join(demoFolder, KEYRING_PASSWORD_FILE);
  if (!existsSync(file) || readFileSync(file, "utf8") === "") {
    writeFileSync(file, randomBytes(24).toString("hex"), { mode: 0o600 });
  }
  return file;
}

export interface Desktop {
  /** A display to show the window on. */
  display: boolean;
  /** The desktop's session bus. */
  sessionBus: boolean;
}

export function desktopOf(env: NodeJS.ProcessEnv): Desktop {
  return {
    display: Boolean(env.DISPLAY || env.WAYLAND_DISPLAY),
    sessionBus: Boolean(env.DBUS_SESSION_BUS_ADDRESS),
  };
}

export interface ProgramLaunch {
  command: string;
  args: string[];
  /** The demo runs a session of its own (and a keyring in it). */
  ownSession: boolean;
}

/** How the demo starts the program on this desktop. */
export function programLaunch(binary: string, programArgs: string[], desktop: Desktop): ProgramLaunch {
  if (desktop.display && desktop.sessionBus) {
    return { command: binary, args: programArgs, ownSession: false };
  }
  const session = [
    "dbus-run-session",
    "--",
    "sh",
    "-c",
    OWN_SESSION_SCRIPT,
    "demo-session",
    binary,
    ...programArgs,
  ];
  if (desktop.display) {
    return { command: session[0]!, args: session.slice(1), ownSession: true };
  }
  return { command: "xvfb-run", args: ["-a", "-s", "-screen 0 1280x1024x24", ...session], ownSession: true };
}
