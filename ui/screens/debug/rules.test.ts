import {
  configDisplayText,
  endpointRows,
  noTaps,
  refreshTimeText,
  registerTap,
  submitCode,
  type TapCounter,
} from "./rules";
import { pinnedSnapshot, systemDnsSnapshot } from "./testdata";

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
  it("hides credentials wherever they stand, and nothing else", () => {
    const config = {
      experimental: { clash_api: { external_controller: "127.0.0.1:9090", secret: "f00d" } },
      outbounds: [
        {
          type: "shadowsocks",
          tag: "香港 01",
          server: "127.0.22.1",
          method: "aes-128-gcm",
          password: "line-pw",
        },
        { type: "vless", tag: "b", UUID: "0b8e…", tls: { reality: { private_key: "k", short_id: "ab" } } },
        { type: "direct", tag: "direct", password: "" },
      ],
      route: { final: "proxy" },
    };
    expect(JSON.parse(configDisplayText(JSON.stringify(config)))).toEqual({
      experimental: { clash_api: { external_controller: "127.0.0.1:9090", secret: "***" } },
      outbounds: [
        { type: "shadowsocks", tag: "香港 01", server: "127.0.22.1", method: "aes-128-gcm", password: "***" },
        { type: "vless", tag: "b", UUID: "***", tls: { reality: { private_key: "***", short_id: "ab" } } },
        { type: "direct", tag: "direct", password: "" },
      ],
      route: { final: "proxy" },
    });
  });

  it.each([
    ['{"log":{"level":"info"}}', '{\n  "log": {\n    "level": "info"\n  }\n}'],
    ["not json {", "not json {"],
    ["", ""],
  ])("%j", (text, shown) => {
    expect(configDisplayText(text)).toBe(shown);
  });
});
