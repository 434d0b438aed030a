// Secrets at rest: after a journey through the program (sign-in, connect, line switch, global
// mode, TUN on and off, a failed connect, a crash while connected and the next start, a quit),
// every file the program wrote is read: its settings and logs, the engine's log and working
// folder, the desktop's proxy settings. Only "config.json" may hold the engine's secret and the
// lines' passwords; no file holds the client token, the auth data or the password. The program's
// folders are the user's alone (0700) and so are its files (0600).
import { lstatSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  fixtureLines,
  lineJson,
  startHost,
  startLoopbackWorld,
  stopHost,
  type LoopbackWorld,
} from "../support/connectionRig";
import { buildDir, repoRoot, type Harness } from "../support/harness";
import { secretsIn, walk } from "./secretScan";
import { connectionOn, sessionOn, settingsOn } from "./support";
import { check, type Trial } from "./trial";

const PASSWORD = "orvyn-demo-1";
const EMAIL = "demo@orvyn.test";

async function journey(
  world: LoopbackWorld,
  root: string,
  secrets: Set<string>,
): Promise<{ token: string; auth: string }> {
  const start = () =>
    startHost(
      world,
      { FAKE_SUBREAPER: path.join(buildDir, "orvyn-subreaper") },
      {
        root,
        tools: { pkexec: path.join(repoRoot, "tests", "fakes", "pkexec") },
        extraArgs: ["--setup-hook", "yes", "--tun-platform", "linux"],
      },
    );
  let harness: Harness = await start();
  const settings = settingsOn(harness);
  const session = sessionOn(settings);
  await session.getState().login(EMAIL, PASSWORD);
  const { clientToken: token, authData: auth } = session.getState();
  check(token !== "" && auth !== "", "the sign-in gave no credentials");
  await session.getState().setSelectedLineJson(lineJson(0));

  const values = { clientToken: token, selectedLineJson: lineJson(0), clashGlobal: false, tunMode: false };
  const remember = (secret: string) => secrets.add(secret);
  let store = connectionOn(harness, values, remember).useStore;
  await store.getState().connect();
  await store.getState().switchLine(lineJson(1));
  values.clashGlobal = true;
  await store.getState().applyGlobalMode(true);
  values.tunMode = true;
  await store.getState().applyTunMode(true);
  values.tunMode = false;
  await store.getState().applyTunMode(false);
  await store.getState().disconnect();

  // A connect that fails on the way (the subscription call reset on every address).
  world.service.faults.set("/api/v1/client/subscribe", { reset: true });
  await store
    .getState()
    .connect()
    .catch(() => undefined);
  world.service.faults.clear();

  // Connected, then killed; the next start; then a quit.
  await store.getState().connect();
  await harness.crash();
  harness = await start();
  store = connectionOn(harness, values, remember).useStore;
  await store.getState().connect();
  await store.getState().disconnect();
  await stopHost(undefined);
  await harness.stop({ keepFolders: true });
  return { token, auth };
}

export const secretsTrial: Trial = {
  name: "secrets at rest after a journey",
  runs: { quick: 1, long: 1 },
  budgetMs: { quick: 180_000, long: 180_000 },

  async run(ctx) {
    const world = await startLoopbackWorld();
    const root = mkdtempSync(path.join(tmpdir(), "orvyn-trial-secrets-"));
    try {
      const engineSecrets = new Set<string>();
      const { token, auth } = await journey(world, root, engineSecrets);
      check(engineSecrets.size >= 4, `only ${engineSecrets.size} engine runs`);
      const linePasswords = fixtureLines.slice(0, 3).map((l) => l.password);

      const ours = [...walk(path.join(root, "data")), ...walk(path.join(root, "logs"))];
      const desktop = walk(world.configHome);
      const dataDir = path.join(root, "data");
      const engineConfig = (file: string) => file === path.join(dataDir, "config.json");
      const problems = secretsIn(
        [...ours, ...desktop],
        [
          { what: "the client token", values: [token] },
          { what: "the auth data", values: [auth] },
          { what: "the password", values: [PASSWORD] },
          { what: "an engine secret", values: engineSecrets, allowed: engineConfig },
          { what: "a line password", values: linePasswords, allowed: engineConfig },
        ],
        root,
      );
      for (const f of ours) {
        const want = f.directory ? 0o700 : 0o600;
        if (f.mode !== want) problems.push(`${path.relative(root, f.file)} has mode ${f.mode.toString(8)}`);
      }
      for (const dir of ["data", "logs"]) {
        const mode = lstatSync(path.join(root, dir)).mode & 0o777;
        if (mode !== 0o700) problems.push(`${dir}/ has mode ${mode.toString(8)}`);
      }
      ctx.note(
        `${ours.length} entries of the program, ${desktop.length} of the desktop, ${engineSecrets.size} engine secrets`,
      );
      check(problems.length === 0, problems.join("; "));
    } finally {
      await world.close();
      rmSync(root, { recursive: true, force: true });
    }
  },
};
