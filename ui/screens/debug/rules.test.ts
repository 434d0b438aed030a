import {
  configDisplay,
  maskedValue,
  notJsonText,
  endpointRows,
  noTaps,
  refreshTimeText,
  registerTap,
  submitCode,
  type TapCounter,
} from "./rules";
import { credentialConfig, pinnedSnapshot, systemDnsSnapshot } from "./testdata";

describe("unlock taps", () => {
  function run(times: number[], checkRunning = false): boolean[] {
    let counter: TapCounter = noTaps;
    return times.map((t) => {
      const r = registerTap(counter, t, checkRunning);
      counter = r.counter;
      return r.startCheck;
    });
  }

  it.each([
    ["three quick taps", [0, 100, 200], [false, false, true]],
    ["three taps 3000 ms apart", [0, 3000, 6000], [false, false, true]],
    ["a gap of 3001 ms starts again", [0, 1000, 4001, 4500, 5000], [false, false, false, false, true]],
    ["six quick taps check twice", [0, 1, 2, 3, 4, 5], [false, false, true, false, false, true]],
  ])("%s", (_name, times, checks) => {
    expect(run(times)).toEqual(checks);
  });

  it("does not start a second check while one runs", () => {
    expect(run([0, 1, 2, 3], true)).toEqual([false, false, false, false]);
  });
});

describe("code attempts", () => {
  const isCode = (input: string) => input === "58206142";

  it("unlocks with the code and clears the entry", () => {
    expect(submitCode({ code: "58206142", failedAttempts: 2 }, isCode)).toEqual({
      outcome: "unlocked",
      entry: { code: "", failedAttempts: 0 },
    });
  });

  it("clears the field after a wrong code and closes at the third", () => {
    const first = submitCode({ code: "1", failedAttempts: 0 }, isCode);
    expect(first).toEqual({ outcome: "retry", entry: { code: "", failedAttempts: 1 } });
    const second = submitCode({ code: "2", failedAttempts: 1 }, isCode);
    expect(second).toEqual({ outcome: "retry", entry: { code: "", failedAttempts: 2 } });
    expect(submitCode({ code: "3", failedAttempts: 2 }, isCode).outcome).toBe("closed");
  });

  it("takes the code as typed", () => {
    expect(submitCode({ code: " 58206142", failedAttempts: 0 }, isCode).outcome).toBe("retry");
  });
});

describe("endpoint rows", () => {
  it("shows a pinned list", () => {
    expect(endpointRows(pinnedSnapshot)).toEqual([
      { label: "App 名称", lines: ["ORVYN加速"] },
      { label: "API 域名", lines: ["api.orvyn.test"] },
      { label: "DNS 模式", lines: ["自定义 IP"] },
      { label: "目前 IP", lines: ["127.0.20.2"] },
      { label: "目前索引", lines: ["2 / 3"] },
      { label: "IP 列表", lines: ["127.0.20.1", "127.0.20.2 ← 目前", "127.0.20.3"] },
      { label: "OSS 来源", lines: ["http://127.0.20.1:18601/oss-a/config.json"] },
      { label: "上次刷新", lines: ["2025年1月5日 09:05:03"] },
    ]);
  });

  it("shows system DNS for an empty list", () => {
    const rows = endpointRows(systemDnsSnapshot);
    expect(rows.map((r) => r.lines.join("\n"))).toEqual([
      "ORVYN加速",
      "api.orvyn.test",
      "系统 DNS",
      "系统 DNS",
      "-",
      "-",
      "-",
      "-",
    ]);
  });

  it("formats the refresh time in 24-hour form", () => {
    expect(refreshTimeText(new Date(2025, 11, 31, 23, 59, 58).getTime())).toBe("2025年12月31日 23:59:58");
  });
});

describe("engine configuration text", () => {
  const shown = JSON.parse(configDisplay(JSON.stringify(credentialConfig)).text) as Record<string, unknown>;
  const at = (path: string): unknown =>
    path.split(".").reduce<unknown>((node, key) => (node as Record<string, unknown>)[key], shown);

  it("shows no credential value anywhere", () => {
    expect(JSON.stringify(shown)).not.toContain("SECRET");
  });

  it.each([
    // credentials, one of each kind in the engine's option tables
    ["dns.servers.0.headers.Authorization", maskedValue],
    ["dns.servers.1.address", maskedValue],
    ["inbounds.0.users.0.username", maskedValue],
    ["inbounds.0.users.0.password", maskedValue],
    ["outbounds.1.password", maskedValue],
    ["outbounds.1.plugin_opts", maskedValue],
    ["outbounds.2.username", maskedValue],
    ["outbounds.3.headers.Proxy-Authorization", maskedValue],
    ["outbounds.4.uuid", maskedValue],
    ["outbounds.4.alter_id", maskedValue],
    ["outbounds.4.transport.headers.Authorization", maskedValue],
    ["outbounds.5.uuid", maskedValue],
    ["outbounds.5.tls.reality.public_key", maskedValue],
    ["outbounds.5.tls.reality.short_id", maskedValue],
    ["outbounds.6.password", maskedValue],
    ["outbounds.6.tls.certificate", maskedValue],
    ["outbounds.6.tls.client_key", maskedValue],
    ["outbounds.6.tls.ech.config", [maskedValue]],
    ["outbounds.7.password", [maskedValue, maskedValue]],
    ["outbounds.7.obfs.password", maskedValue],
    ["outbounds.8.auth_str", maskedValue],
    ["outbounds.8.auth", maskedValue],
    ["outbounds.8.obfs", maskedValue],
    ["outbounds.9.uuid", maskedValue],
    ["outbounds.9.password", maskedValue],
    ["outbounds.10.password", maskedValue],
    ["outbounds.11.password", maskedValue],
    ["outbounds.12.user", maskedValue],
    ["outbounds.12.private_key", maskedValue],
    ["outbounds.12.private_key_passphrase", maskedValue],
    ["outbounds.12.host_key", [maskedValue]],
    ["outbounds.13.password", maskedValue],
    ["endpoints.0.private_key", maskedValue],
    ["endpoints.0.peers.0.public_key", maskedValue],
    ["endpoints.0.peers.0.pre_shared_key", maskedValue],
    ["route.rule_set.0.url", maskedValue],
    ["experimental.clash_api.secret", maskedValue],
    // harmless values stay readable
    ["log.level", "info"],
    ["log.timestamp", true],
    ["dns.servers.0.server", "dns.example.test"],
    ["dns.servers.0.path", "/dns-query"],
    ["inbounds.0.listen_port", 15490],
    ["inbounds.1.interface_name", "utun9"],
    ["outbounds.0.outbounds", ["ss", "vmess"]],
    ["outbounds.1.tag", "ss"],
    ["outbounds.1.method", "aes-128-gcm"],
    ["outbounds.1.plugin", "obfs-local"],
    ["outbounds.3.headers.Host", "cdn.example.test"],
    ["outbounds.5.tls.server_name", "l.example.test"],
    ["outbounds.5.tls.utls.fingerprint", "chrome"],
    ["outbounds.7.obfs.type", "salamander"],
    ["outbounds.7.up_mbps", 100],
    ["outbounds.11.version", 3],
    ["endpoints.0.peers.0.reserved", [1, 2, 3]],
    ["route.rules.1.domain_suffix", ["example.test"]],
    ["route.final", "proxy"],
    ["experimental.clash_api.external_controller", "127.0.0.1:9090"],
  ])("%s is shown as %j", (path, value) => {
    expect(at(path)).toEqual(value);
  });

  it.each([
    ['{"log":{"level":"info"}}', { text: '{\n  "log": {\n    "level": "info"\n  }\n}', shown: true }],
    [
      '{"outbounds":[{"tag":"direct","password":""}]}',
      {
        text: '{\n  "outbounds": [\n    {\n      "tag": "direct",\n      "password": ""\n    }\n  ]\n}',
        shown: true,
      },
    ],
    ["not json { password: hunter2 }", { text: notJsonText, shown: false }],
    ["  ", { text: "", shown: false }],
  ])("%j", (text, display) => {
    expect(configDisplay(text)).toEqual(display);
  });
});
