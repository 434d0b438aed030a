// Where the demo runs its program, and the demo's own session: a private bus with the keyring
// daemon unlocked by the demo's password, so that storing a credential raises no prompt (without
// a display, a prompt could not even show: the store would fail).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { demoKeyringPasswordFile, OWN_SESSION_SCRIPT, programLaunch } from "./session";

describe("where the demo's program runs", () => {
  const bin = "/repo/build/orvynjs";
  it.each([
    ["a desktop (display and session bus)", { display: true, sessionBus: true }, bin, false],
    ["a display without a session bus", { display: true, sessionBus: false }, "dbus-run-session", true],
    ["no display", { display: false, sessionBus: true }, "xvfb-run", true],
    ["nothing", { display: false, sessionBus: false }, "xvfb-run", true],
  ])("on %s", (_where, desktop, command, ownSession) => {
    const launch = programLaunch(bin, ["--minimized"], desktop);
    expect(launch).toMatchObject({ command, ownSession });
    expect([launch.command, ...launch.args].slice(-2)).toEqual([bin, "--minimized"]);
    if (ownSession) {
      expect(launch.args).toContain(OWN_SESSION_SCRIPT);
      expect(launch.args.indexOf("dbus-run-session")).toBeLessThan(launch.args.indexOf(OWN_SESSION_SCRIPT));
    }
  });
});

describe("the demo's own session", () => {
  let folder = "";
  afterEach(() => {
    if (folder !== "") rmSync(folder, { recursive: true, force: true });
  });

  /** Runs `probe` in the demo's own session, over the demo's folder, without a display. */
  function inOwnSession(probe: string): { status: number | null; stdout: string; stderr: string } {
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      HOME: folder,
      XDG_DATA_HOME: path.join(folder, "data"),
      XDG_RUNTIME_DIR: path.join(folder, "run"),
      ORVYN_DEMO_KEYRING_PASSWORD_FILE: demoKeyringPasswordFile(folder),
    };
    for (const tool of ["dbus-run-session", "gnome-keyring-daemon", "secret-tool"]) {
      const found = spawnSync("sh", ["-c", `command -v ${tool}`], { env });
      if (found.status !== 0) throw new Error(`${tool} is missing (scripts/setup.sh installs it)`);
    }
    spawnSync("mkdir", ["-m", "700", "-p", env.XDG_RUNTIME_DIR!, env.XDG_DATA_HOME!]);
    const r = spawnSync(
      "dbus-run-session",
      ["--", "sh", "-c", OWN_SESSION_SCRIPT, "demo-session", "sh", "-c", probe],
      { env, encoding: "utf8", timeout: 60_000 },
    );
    return { status: r.status, stdout: r.stdout, stderr: r.stderr };
  }

  it("stores a credential without a prompt in an unlocked keyring of the demo's folder, kept for the next run", () => {
    folder = mkdtempSync(path.join(tmpdir(), "orvyn-demo-session-"));
    const passwordFile = demoKeyringPasswordFile(folder);
    expect(statSync(passwordFile).mode & 0o777).toBe(0o600);
    const password = readFileSync(passwordFile, "utf8");
    expect(password).toMatch(/^[0-9a-f]{48}$/);

    const first = inOwnSession(
      "printf %s demo-secret | secret-tool store --label=demo application ORVYNJS.demo store settings.json key accountAuthData",
    );
    expect(first, first.stderr).toMatchObject({ status: 0 });
    expect(readdirSync(path.join(folder, "data", "keyrings")).length).toBeGreaterThan(0);

    // The next run unlocks the same keyring with the same password and finds the item.
    expect(demoKeyringPasswordFile(folder)).toBe(passwordFile);
    expect(readFileSync(passwordFile, "utf8")).toBe(password);
    const second = inOwnSession(
      "secret-tool lookup application ORVYNJS.demo store settings.json key accountAuthData",
    );
    expect(second, second.stderr).toMatchObject({ status: 0, stdout: "demo-secret" });
  });
});
