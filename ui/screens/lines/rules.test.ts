import { PassportApiError, type OrderSummary, type SubscriptionInfo, type UserPlan } from "../../account";
import type { BoardLine } from "../../core/lines";
import {
  emptyState,
  friendlyErrorText,
  ipv6LineIds,
  keptTag,
  lineTabs,
  linesOfTab,
  resultText,
  rowLabel,
  waitWhileConnecting,
} from "./rules";

function line(
  id: number,
  name: string,
  type: string,
  tags: string[],
  patch: Partial<BoardLine> = {},
): BoardLine {
  return { id, name, type, tags, isOnline: true, rate: 1, ...patch };
}

describe("friendlyErrorText", () => {
  it.each<[string, unknown, string | undefined, string]>([
    ["a Chinese message", new Error("订阅已过期"), "线路检测失败", "订阅已过期"],
    ["a service error in Chinese", new PassportApiError("尚未登录"), undefined, "尚未登录"],
    [
      "a message with spaces",
      new Error("  请先选择一条线路后再进行线路检测 "),
      "x",
      "请先选择一条线路后再进行线路检测",
    ],
    ["a bare HTTP status", new Error("HTTP 502"), "无法取得线路列表", "无法取得线路列表"],
    ["an address", new Error("无法连接 https://api.example.com"), "无法取得线路列表", "无法取得线路列表"],
    ["an http address in Chinese text", new Error("请求 http://1.2.3.4 失败"), "f", "f"],
    ["connect_failed", new Error("代理 connect_failed"), "f", "f"],
    ["a Chinese text naming DNS", new Error("DNS 解析失败"), "f", "f"],
    ["timed out", new Error("连接 timed out"), "f", "f"],
    ["time out", new Error("请求 Time Out 了"), "f", "f"],
    ["resolve", new Error("cannot resolve 主机"), "f", "f"],
    ["technical English", new Error("Failed to fetch"), "f", "f"],
    ["English without technical words", new Error("Forbidden"), "f", "Forbidden"],
    ["an empty message", new Error("  "), "f", "f"],
    ["a string", "订阅已过期", "f", "f"],
    ["an object with a message", { message: "订阅已过期" }, "f", "f"],
    ["nothing and no fallback", undefined, undefined, "网络错误，请稍后再试"],
  ])("%s", (_case, error, fallback, text) => {
    expect(friendlyErrorText(error, fallback)).toBe(text);
  });
});

describe("tabs and order", () => {
  const lines = [
    line(1, "🇯🇵 日本 02", "vless", ["日本", "IPLC"]),
    line(2, "🇭🇰 香港 01", "Trojan", ["香港"]),
    line(3, "🇯🇵 日本 01", "VLESS", ["日本"]),
    line(4, "美国 01", "shadowsocks", ["美国", "IPLC"]),
    line(5, "🇯🇵 日本 01", "shadowsocks", ["日本"]),
    line(6, "🇯🇵 日本 01", "shadowsocks", ["日本"]),
    line(7, "Tokyo Premium", "vless", ["日本"]),
  ];

  it("offers 全部 and every tag in code-unit order", () => {
    expect(lineTabs(lines).map((t) => t.label)).toEqual(["全部", "IPLC", "日本", "美国", "香港"]);
    expect(lineTabs([]).map((t) => t.label)).toEqual(["全部"]);
  });

  it("keeps the service's order under 全部", () => {
    expect(linesOfTab(lines, "").map((l) => l.id)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it.each([
    // Region code (JP before US), then type ignoring case, then name, then id.
    ["IPLC", [1, 4]],
    ["日本", [5, 6, 3, 1, 7]],
    ["香港", [2]],
  ])("sorts the lines of %s", (tag, ids) => {
    expect(linesOfTab(lines, tag).map((l) => l.id)).toEqual(ids);
  });

  it.each([
    ["", ""],
    ["日本", "日本"],
    ["韩国", ""],
  ])("keeps the tag %j after a load: %j", (tag, kept) => {
    expect(keptTag(lines, tag)).toBe(kept);
  });
});

describe("rows", () => {
  it.each([
    [
      line(11, "🇭🇰 香港 01", "shadowsocks", ["香港"]),
      { selected: true, warnNoIpv6: false },
      "香港 01，shadowsocks · 香港 · 1X，在线，目前选中的线路",
    ],
    [
      line(14, "🇸🇬", "", [], { isOnline: false, rate: 2 }),
      { selected: false, warnNoIpv6: false },
      "🇸🇬，2X，离线，未选中",
    ],
    [
      line(15, "v6 东京", "vless", ["日本"], { rate: 1.5 }),
      { selected: false, warnNoIpv6: true },
      "v6 东京，vless · 日本 · 1.5X，在线，当前网络没有 IPv6，仍可选择，未选中",
    ],
    // The result slot is part of the name: a button's content is not read on its own.
    [
      line(11, "🇭🇰 香港 01", "shadowsocks", ["香港"]),
      { selected: true, warnNoIpv6: false, result: 87 },
      "香港 01，shadowsocks · 香港 · 1X，在线，可用，目前选中的线路",
    ],
    [
      line(12, "日本 01", "shadowsocks", ["日本"]),
      { selected: false, warnNoIpv6: false, result: "timeout" },
      "日本 01，shadowsocks · 日本 · 1X，在线，不确定可用，未选中",
    ],
    [
      line(15, "v6 东京", "vless", ["日本"], { rate: 1.5 }),
      { selected: false, warnNoIpv6: true, result: "testing" },
      "v6 东京，vless · 日本 · 1.5X，在线，正在检测线路延迟，当前网络没有 IPv6，仍可选择，未选中",
    ],
  ] as const)("label of %j", (l, options, label) => {
    expect(rowLabel(l, options)).toBe(label);
  });

  it.each([
    [120, "可用"],
    ["timeout", "不确定可用"],
    ["error", "不确定可用"],
    ["unavailable", "不确定可用"],
  ] as const)("result %j", (result, text) => {
    expect(resultText(result)).toBe(text);
  });
});

describe("IPv6 lines", () => {
  const lines = [
    line(1, "HK v4", "shadowsocks", []),
    line(2, "JP v6", "shadowsocks", []),
    line(3, "US chained", "vless", []),
    line(4, "Missing", "vless", []),
    line(5, "SG zone", "shadowsocks", []),
  ];
  const body = JSON.stringify({
    outbounds: [
      { type: "selector", tag: "proxy", outbounds: ["HK v4", "JP v6"] },
      { type: "shadowsocks", tag: "HK v4", server: "203.0.113.5", server_port: 8388 },
      { type: "shadowsocks", tag: "JP v6", server: "2001:db8::1", server_port: 8388 },
      { type: "vless", tag: "US chained", server: "us.example.com", detour: "relay6" },
      { type: "shadowsocks", tag: "relay6", server: "[2001:db8::2]", server_port: 443 },
      { type: "shadowsocks", tag: "SG zone", server: "fe80::1%en0" },
    ],
  });

  it("finds the lines whose first hop is an IPv6 address", () => {
    expect([...ipv6LineIds(lines, body)].sort()).toEqual([2, 3, 5]);
  });

  it("finds none in a share-URI subscription", () => {
    expect(ipv6LineIds(lines, "ss://YWVzOnB3@[2001:db8::1]:8388#JP%20v6").size).toBe(0);
  });

  it("throws for a configuration that does not parse", () => {
    expect(() => ipv6LineIds(lines, "{oops")).toThrow();
  });
});

describe("empty states", () => {
  const sub = (patch: Partial<SubscriptionInfo>): SubscriptionInfo => ({
    planId: 2,
    planName: "标准版",
    planDescription: "",
    expireDateLabel: "2025-01-01",
    isActive: false,
    uploadBytes: 0,
    downloadBytes: 0,
    transferEnableBytes: 0,
    resetDay: 0,
    nextResetAtMillis: 0,
    resetPriceCents: 0,
    ...patch,
  });
  const plans: UserPlan[] = [
    {
      id: 2,
      name: "标准版",
      content: "",
      contentHtml: "",
      tags: [],
      prices: { month_price: 2500, reset_price: 800 },
    },
    { id: 3, name: "停售版", content: "", contentHtml: "", tags: [], prices: { reset_price: 800 } },
  ];
  const order = (
    tradeNo: string,
    planId: number,
    period: string,
    status: number,
    at: number,
  ): OrderSummary => ({
    tradeNo,
    planId,
    period,
    status,
    createdAtMillis: at,
    planName: "",
    totalAmountCents: 100,
  });
  const orders = [
    order("a", 2, "quarter_price", 3, 100),
    order("b", 2, "reset_price", 3, 300),
    order("c", 2, "month_price", 0, 400),
    order("d", 1, "year_price", 1, 500),
    order("e", 2, "half_year_price", 1, 200),
  ];
  const base = { linesLoading: false, subLoading: false, plansLoading: false, plans, orders };

  it.each([
    ["the lines loading", { ...base, linesLoading: true, sub: sub({}) }, { kind: "loading" }],
    ["the subscription loading", { ...base, subLoading: true, sub: undefined }, { kind: "loading" }],
    ["plans loading for an expired plan", { ...base, plansLoading: true, sub: sub({}) }, { kind: "loading" }],
    [
      "plans loading for an active plan",
      { ...base, plansLoading: true, sub: sub({ isActive: true }) },
      { kind: "none" },
    ],
    ["no subscription info", { ...base, sub: undefined }, { kind: "none" }],
    ["an active subscription", { ...base, sub: sub({ isActive: true }) }, { kind: "none" }],
    ["no plan", { ...base, sub: sub({ planId: 0, expireDateLabel: "" }) }, { kind: "buy" }],
    [
      "an expired plan still sold",
      { ...base, sub: sub({}) },
      { kind: "renew", planId: 2, periodKey: "half_year_price" },
    ],
    [
      "an expired plan without paid orders",
      { ...base, orders: [], sub: sub({}) },
      { kind: "renew", planId: 2, periodKey: null },
    ],
    ["an expired plan sold only as a reset", { ...base, sub: sub({ planId: 3 }) }, { kind: "choose" }],
    ["an expired plan no longer listed", { ...base, sub: sub({ planId: 9 }) }, { kind: "choose" }],
  ])("%s", (_case, input, state) => {
    expect(emptyState(input)).toEqual(state);
  });
});

describe("waiting while connecting", () => {
  function clock() {
    let t = 0;
    return { now: () => t, sleep: (ms: number) => ((t += ms), Promise.resolve()), time: () => t };
  }

  it("returns at once when nothing is in progress", async () => {
    const c = clock();
    await waitWhileConnecting(() => false, c);
    expect(c.time()).toBe(0);
  });

  it("checks every 100 ms until the action ends", async () => {
    const c = clock();
    let checks = 0;
    await waitWhileConnecting(() => ++checks <= 12, c);
    expect(c.time()).toBe(1200);
  });

  it("fails after 35 s", async () => {
    const c = clock();
    await expect(waitWhileConnecting(() => true, c)).rejects.toThrow("等待 VPN 连接状态超时");
    expect(c.time()).toBe(35_000);
  });
});
