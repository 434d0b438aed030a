// Secrets at rest after a journey of the real window: the program itself (`orvynjs` under
// WebDriver, with its private session bus and an unlocked keyring of its own, as the end-to-end
// tests start it) in the demo world. The user signs in through the sign-in screen, chooses a
// line, connects, turns global mode on, disconnects, connects again and quits through the tray.
// Then every file under the sandbox's home and XDG folders is read: the program's settings, log
// and engine folder, the web view's own data and cache folders, the desktop's settings and the
// keyring's files. No file holds the password, the client token or the auth data in a readable
// form; only the engine's "config.json" holds the engine's secret and the lines' passwords. The
// program's data, log and cache folders are the user's alone (0700), and so are its own files
// (0600); the web view's files lie inside those folders.
import { existsSync, lstatSync, readFileSync } from "node:fs";
import path from "node:path";
import { waitFor } from "../e2e/support/desktop";
import { pageText, press, toggle, visibleByName, waitForText } from "../e2e/support/page";
import { invokeFromPage } from "../e2e/support/webdriver";
import { openDemo, type Demo } from "../e2e/support/world";
import { holds, secretsIn, walk } from "./secretScan";
import { check, type Trial } from "./trial";

/** The engine's REST secret of the configuration the program runs now. */
async function engineSecret(demo: Demo): Promise<string> {
  const read = await invokeFromPage(demo.driver, "read_singbox_config");
  if (!read.ok || typeof read.value !== "string") throw new Error(`read_singbox_config: ${read.error}`);
  const config = JSON.parse(read.value) as { experimental?: { clash_api?: { secret?: string } } };
  const secret = config.experimental?.clash_api?.secret ?? "";
  check(secret.length >= 16, "the engine runs without a secret of its own");
  return secret;
}

async function connect(demo: Demo, what: string): Promise<void> {
  await press(demo.driver, "连接");
  try {
    await waitFor(
      what,
      async () => (await visibleByName(demo.driver, "button", "断开连接")) !== null,
      40_000,
    );
  } catch (error) {
    const text = await pageText(demo.driver).catch(() => "");
    const log = existsSync(demo.sandbox.logFile)
      ? readFileSync(demo.sandbox.logFile, "utf8").slice(-2000)
      : "";
    throw new Error(
      `${(error as Error).message}; the page shows: ${text.replace(/\s+/g, " ").slice(0, 400)}\n${log}`,
    );
  }
}

async function disconnect(demo: Demo): Promise<void> {
  await press(demo.driver, "断开连接");
  await waitFor(
    "the connect control",
    async () => (await visibleByName(demo.driver, "button", "连接")) !== null,
  );
}

export const secretsWindowTrial: Trial = {
  name: "secrets at rest after a journey of the real window",
  runs: { quick: 1, long: 1 },
  budgetMs: { quick: 180_000, long: 180_000 },

  async run(ctx) {
    if (!process.env.DISPLAY)
      throw new Error("no X display: run the trials through npm run reliability (xvfb-run)");
    const demo = await openDemo({ trayHost: true });
    try {
      const { email, password } = demo.world.layout.account;
      // The auth data the service hands out at this sign-in (a new one per sign-in).
      const state = demo.world.service.state;
      const issued: string[] = [];
      const login = state.login.bind(state);
      state.login = (e, p) => {
        const answer = login(e, p);
        issued.push(answer.auth_data);
        return answer;
      };
      await demo.signIn();
      check(issued.length === 1, `${issued.length} sign-ins reached the service`);
      const token = state.account(email)?.token ?? "";
      check(token !== "", "the demo account has no client token");

      // A line, a connection, global mode, a reconnect; each engine start has a secret of its own.
      const engineSecrets = new Set<string>();
      await press(demo.driver, /^当前线路，/);
      await waitFor("the line list", async () => (await demo.route()) === "/lines");
      await press(demo.driver, /^日本 01，/);
      await waitFor("the home screen", async () => (await demo.route()) === "/");
      await connect(demo, "the first connection");
      engineSecrets.add(await engineSecret(demo));
      await toggle(demo.driver, "全局模式");
      await waitForText(demo.driver, "已启动全局模式");
      await disconnect(demo);
      await connect(demo, "the second connection");
      engineSecrets.add(await engineSecret(demo));
      check(engineSecrets.size === 2, "two engine starts shared a secret");
      demo.quitThroughTray();
      const code = await demo.programExit();
      check(code === 0, `the program ended with ${code}`);

      const sb = demo.sandbox;
      const home = sb.env.HOME!;
      const xdg = ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"].map(
        (v) => sb.env[v]!,
      );
      const files = [home, ...xdg].flatMap((dir) => walk(dir));
      const linePasswords = demo.world.service.state.servers
        .map((s) => (typeof s.password === "string" ? s.password : ""))
        .filter((p) => p !== "");
      const engineConfig = (file: string) => file === path.join(sb.dataDir, "config.json");
      // The scan reads the program's files: the configuration it last ran holds that run's secret.
      const config = files.find((f) => engineConfig(f.file));
      check(
        config && holds(config.text, [...engineSecrets][1]!),
        "the scan did not find the engine's configuration",
      );
      const problems = secretsIn(
        files,
        [
          { what: "the password", values: [password] },
          { what: "the client token", values: [token] },
          { what: "the auth data", values: issued },
          { what: "an engine secret", values: engineSecrets, allowed: engineConfig },
          { what: "a line password", values: linePasswords, allowed: engineConfig },
        ],
        sb.root,
      );

      // The program's own folders, and its own files in them (the web view's are its own business,
      // inside the program's folders).
      const programDirs = [
        sb.dataDir,
        path.dirname(sb.logFile),
        path.join(sb.env.XDG_CACHE_HOME!, "ORVYNJS"),
      ];
      for (const dir of programDirs) {
        const mode = lstatSync(dir).mode & 0o777;
        if (mode !== 0o700) problems.push(`${path.relative(sb.root, dir)}/ has mode ${mode.toString(8)}`);
      }
      const webview = programDirs.map((d) => `${path.join(d, "webview")}${path.sep}`);
      const own = files.filter(
        (f) =>
          programDirs.some((d) => f.file.startsWith(`${d}${path.sep}`)) &&
          !webview.some((w) => f.file.startsWith(w) || `${f.file}${path.sep}` === w),
      );
      for (const f of own) {
        const want = f.directory ? 0o700 : 0o600;
        if (f.mode !== want)
          problems.push(`${path.relative(sb.root, f.file)} has mode ${f.mode.toString(8)}`);
      }
      const webviewFiles = files.filter((f) => webview.some((w) => f.file.startsWith(w)));
      check(webviewFiles.length > 0, "the web view wrote nothing under the program's folders");
      ctx.note(
        `${files.length} entries read (${webviewFiles.length} of the web view, ${own.length} of the program), ${engineSecrets.size} engine secrets`,
      );
      check(problems.length === 0, problems.join("; "));
    } finally {
      await demo.close();
    }
  },
};
