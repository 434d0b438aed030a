// The system proxy commands in the real program: the page's calls change the
// sandbox's desktop proxy settings (dconf under the sandbox's own folders), and
// quitting or the next start after a crash turns the proxy off again.
import { spawnSync } from "node:child_process";
import { afterEach, describe, expect, it } from "vitest";
import { endPrograms, findAppPid, makeSandbox, processAlive, waitFor, type Sandbox } from "./support/desktop";
import { invokeFromPage, startSession, waitForPage, type DriverSession } from "./support/webdriver";

const PROXY = "org.gnome.system.proxy";
const BYPASS = "['127.0.0.1', 'localhost', '10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16', '*.local']";

/**
 * Reads one of the sandbox's desktop settings. dconf readers open the sandbox's database file
 * directly; only writers need the program's session bus, so this reader runs without any bus
 * (and without a display, so that nothing starts one for it).
 */
function desktopSetting(sb: Sandbox, schema: string, key: string): string {
  const env: NodeJS.ProcessEnv = { ...sb.env, GSETTINGS_BACKEND: "dconf" };
  delete env.DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const r = spawnSync("gsettings", ["get", schema, key], { env, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`gsettings get ${schema} ${key}: ${r.stderr}`);
  return r.stdout.trim();
}

function proxySettings(sb: Sandbox) {
  const hostPort = (kind: string) =>
    `${desktopSetting(sb, `${PROXY}.${kind}`, "host")}:${desktopSetting(sb, `${PROXY}.${kind}`, "port")}`;
  return {
    mode: desktopSetting(sb, PROXY, "mode"),
    http: hostPort("http"),
    https: hostPort("https"),
    socks: hostPort("socks"),
    ignoreHosts: desktopSetting(sb, PROXY, "ignore-hosts"),
  };
}

const ENGINE_PROXY = {
  mode: "'manual'",
  http: "'127.0.0.1':15490",
  https: "'127.0.0.1':15490",
  socks: "'127.0.0.1':15490",
  ignoreHosts: BYPASS,
};

describe("system proxy in the real program", () => {
  let sb: Sandbox | undefined;
  const sessions: DriverSession[] = [];

  afterEach(async () => {
    for (const s of sessions.splice(0)) await s.stop().catch(() => undefined);
    await endPrograms([], sb);
    sb = undefined;
  });

  async function start(): Promise<DriverSession> {
    const s = await startSession(sb!);
    sessions.push(s);
    await waitForPage(s.driver);
    return s;
  }

  function sandbox(): Sandbox {
    sb = makeSandbox();
    sb.env.GSETTINGS_BACKEND = "dconf";
    return sb;
  }

  async function endApp(signal: NodeJS.Signals): Promise<void> {
    const pid = findAppPid(sb!);
    expect(pid).not.toBeNull();
    process.kill(pid!, signal);
    await waitFor("the program to end", () => !processAlive(pid!), 15_000);
  }

  it("sets and clears the desktop proxy from the page; quitting clears a proxy it set", async () => {
    sandbox();
    const { driver } = await start();
    expect(desktopSetting(sb!, PROXY, "mode")).toBe("'none'");

    expect(await invokeFromPage(driver, "set_system_proxy", { server: " 127.0.0.1:15490 " })).toEqual({
      ok: true,
      value: null,
    });
    expect(proxySettings(sb!)).toEqual(ENGINE_PROXY);

    expect(await invokeFromPage(driver, "set_system_proxy", { server: "localhost" })).toEqual({
      ok: false,
      error: "proxy server 格式错误: localhost",
    });
    expect(await invokeFromPage(driver, "clear_system_proxy")).toEqual({ ok: true, value: null });
    expect(proxySettings(sb!)).toEqual({ ...ENGINE_PROXY, mode: "'none'" });

    expect((await invokeFromPage(driver, "set_system_proxy", { server: "127.0.0.1:15490" })).ok).toBe(true);
    expect(desktopSetting(sb!, PROXY, "mode")).toBe("'manual'");
    await endApp("SIGTERM"); // an exit request with code 0: the exit hook runs
    expect(desktopSetting(sb!, PROXY, "mode")).toBe("'none'");
  });

  it("the next start turns off a proxy that a crashed run left behind", async () => {
    sandbox();
    const first = await start();
    expect((await invokeFromPage(first.driver, "set_system_proxy", { server: "127.0.0.1:15490" })).ok).toBe(
      true,
    );
    await endApp("SIGKILL"); // no exit clean-up
    expect(proxySettings(sb!)).toEqual(ENGINE_PROXY);
    await first.stop().catch(() => undefined);

    await start();
    await waitFor("the stale proxy to be turned off", () => desktopSetting(sb!, PROXY, "mode") === "'none'");
    expect(proxySettings(sb!)).toEqual({ ...ENGINE_PROXY, mode: "'none'" });
  });
});
