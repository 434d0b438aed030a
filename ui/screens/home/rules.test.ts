import type { SubscriptionInfo } from "../../account";
import { CLEARANCE_PX, clearanceScroll } from "./keepClear";
import type { BoardLine } from "../../core/lines";
import {
  connectPress,
  connectTexts,
  formatBytes,
  formatDateTime,
  formatSpeed,
  initialTab,
  isLowFraction,
  lineCardLabel,
  localInbounds,
  marqueeSeconds,
  nextSweepDelayMs,
  parseTrafficMessage,
  remainingPercentText,
  sweepAngleDeg,
  trafficAction,
  trafficFigures,
  trafficFooter,
  usedText,
  type LineTestStatus,
} from "./rules";

const GB = 1024 ** 3;
const MB = 1024 ** 2;

function sub(patch: Partial<SubscriptionInfo> = {}): SubscriptionInfo {
  return {
    planId: 2,
    planName: "标准版",
    planDescription: "",
    expireDateLabel: "2030-01-01",
    isActive: true,
    uploadBytes: 1 * GB,
    downloadBytes: 5 * GB,
    transferEnableBytes: 100 * GB,
    resetDay: 12,
    nextResetAtMillis: 0,
    resetPriceCents: 800,
    ...patch,
  };
}

describe("byte amounts", () => {
  it.each([
    [0, "0.00 MB"],
    [512 * 1024, "0.50 MB"],
    [1023.99 * MB, "1023.99 MB"],
    [GB - 1, "1024.00 MB"],
    [GB, "1.0 GB"],
    [94 * GB + 0.46 * GB, "94.5 GB"],
    [99.96 * GB, "100.0 GB"],
    [100 * GB, "100 GB"],
    [1536.4 * GB, "1536 GB"],
    [-5, "0.00 MB"],
    [Number.NaN, "0.00 MB"],
  ])("%d bytes: %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("speeds", () => {
  it.each([
    [0, "0 B/s"],
    [512.4, "512 B/s"],
    [1023, "1023 B/s"],
    [1024, "1.00 kB/s"],
    [9.994 * 1024, "9.99 kB/s"],
    [10 * 1024, "10.0 kB/s"],
    [99.94 * 1024, "99.9 kB/s"],
    [100 * 1024, "100 kB/s"],
    [1023 * 1024, "1023 kB/s"],
    [2.5 * MB, "2.50 MB/s"],
    [3 * GB, "3.00 GB/s"],
    [2048 * GB, "2048 GB/s"],
    [-1, "0 B/s"],
    [Number.POSITIVE_INFINITY, "0 B/s"],
  ])("%d B/s: %s", (rate, text) => {
    expect(formatSpeed(rate)).toBe(text);
  });

  it.each<[unknown, { up: number; down: number } | null]>([
    ['{"up":1200,"down":34000}', { up: 1200, down: 34000 }],
    ['{"down":5}', { up: 0, down: 5 }],
    ['{"up":"7","down":null}', { up: 0, down: 0 }],
    ["not json", null],
    ["[1,2]", null],
    ["null", null],
    [new ArrayBuffer(2), null],
  ])("stream message %j", (data, parsed) => {
    expect(parseTrafficMessage(data)).toEqual(parsed);
  });
});

describe("traffic figures", () => {
  it.each<[string, SubscriptionInfo | undefined, Partial<ReturnType<typeof trafficFigures>>]>([
    ["no record", undefined, { known: false, remaining: 0, fraction: 0, exhausted: false, expired: false }],
    ["6 of 100 GB used", sub(), { used: 6 * GB, remaining: 94 * GB, fraction: 0.94, exhausted: false }],
    [
      "all used",
      sub({ uploadBytes: 40 * GB, downloadBytes: 60 * GB }),
      { remaining: 0, fraction: 0, exhausted: true },
    ],
    ["more than all used", sub({ downloadBytes: 150 * GB }), { remaining: 0, fraction: 0, exhausted: true }],
    ["no allowance", sub({ transferEnableBytes: 0 }), { remaining: 0, fraction: 0, exhausted: false }],
    ["expired", sub({ isActive: false }), { expired: true, resettable: false }],
    ["never subscribed", sub({ isActive: false, expireDateLabel: "", planId: 0 }), { expired: false }],
    ["resettable", sub(), { resettable: true }],
    ["no reset price", sub({ resetPriceCents: 0 }), { resettable: false }],
    ["no plan", sub({ planId: 0 }), { resettable: false }],
  ])("%s", (_case, record, expected) => {
    expect(trafficFigures(record)).toMatchObject(expected);
  });

  it.each([
    [0.94, "剩余 94%", false],
    [0.2, "剩余 20%", false],
    [0.1999, "剩余 19%", true],
    [0.57, "剩余 57%", false],
    [0, "剩余 0%", true],
    [1, "剩余 100%", false],
  ])("fraction %d shows %s, low: %s", (fraction, text, low) => {
    expect(remainingPercentText(fraction)).toBe(text);
    expect(isLowFraction(fraction)).toBe(low);
  });

  it("shows used of total with spaced units", () => {
    expect(usedText(trafficFigures(sub()))).toBe("已用 6.0 GB / 100 GB");
  });

  it.each([
    ["expired", sub({ isActive: false }), true, { text: "已于 2030-01-01 到期", alert: true }],
    [
      "with a reset date",
      sub({ nextResetAtMillis: new Date(2025, 2, 9, 7, 5).getTime() }),
      false,
      { text: "下次重置：2025-03-09 07:05", alert: false },
    ],
    ["without a reset date", sub(), false, { text: "下次重置 —", alert: false }],
  ])("footer %s", (_case, record, expired, footer) => {
    expect(trafficFooter(record, expired)).toEqual(footer);
  });

  it("formats local date and time", () => {
    expect(formatDateTime(new Date(2024, 11, 31, 23, 59).getTime())).toBe("2024-12-31 23:59");
  });

  it.each([
    ["an expired plan", sub({ isActive: false }), { label: "续费", renew: { planId: 2, periodKey: null } }],
    [
      "an expired plan with exhausted traffic",
      sub({ isActive: false, downloadBytes: 100 * GB }),
      { label: "续费" },
    ],
    [
      "exhausted resettable traffic",
      sub({ downloadBytes: 99 * GB }),
      { label: "重置流量", renew: { planId: 2, periodKey: "reset_price" } },
    ],
    ["exhausted traffic without a reset price", sub({ downloadBytes: 99 * GB, resetPriceCents: 0 }), null],
    ["an expired trial without a plan", sub({ isActive: false, planId: 0 }), null],
    ["an active plan with traffic left", sub(), null],
  ])("button for %s", (_case, record, action) => {
    const result = trafficAction(record, trafficFigures(record));
    if (action === null) expect(result).toBeNull();
    else expect(result).toMatchObject(action);
  });
});

describe("pressing the connect control", () => {
  const figures = (record?: SubscriptionInfo) => trafficFigures(record);
  it.each([
    ["while connecting", { connecting: true, running: false, figures: figures(sub()) }, "ignore"],
    [
      "while connected",
      { connecting: false, running: true, figures: figures(sub({ isActive: false })) },
      "disconnect",
    ],
    [
      "with an expired plan",
      { connecting: false, running: false, figures: figures(sub({ isActive: false })) },
      "expired",
    ],
    [
      "with an expired plan that still has traffic",
      {
        connecting: false,
        running: false,
        figures: figures(sub({ isActive: false, downloadBytes: 0, uploadBytes: 0 })),
      },
      "expired",
    ],
    [
      "with exhausted traffic",
      { connecting: false, running: false, figures: figures(sub({ downloadBytes: 99 * GB })) },
      "exhausted",
    ],
    [
      "while the record is loading",
      { connecting: false, running: false, figures: figures(undefined) },
      "connect",
    ],
    ["with an active plan", { connecting: false, running: false, figures: figures(sub()) }, "connect"],
  ])("%s", (_case, state, action) => {
    expect(connectPress(state)).toBe(action);
  });

  it.each([
    ["disconnected", "连接", "连接", "点击建立加密通道，保护您的网络流量"],
    ["connecting", "连接中…", "连接中…", "点击建立加密通道，保护您的网络流量"],
    ["connected", "已连接", "断开连接", "点击可立即断开连接"],
  ] as const)("texts when %s", (view, label, ariaLabel, hint) => {
    expect(connectTexts(view)).toEqual({ label, ariaLabel, hint });
  });
});

describe("the line card's label", () => {
  const line: BoardLine = {
    id: 11,
    name: "🇭🇰 香港 01",
    type: "shadowsocks",
    tags: ["香港"],
    isOnline: true,
    rate: 1,
  };
  it.each<[BoardLine | null, LineTestStatus | null, string]>([
    [null, null, "当前线路，尚未选择，选择线路"],
    [line, null, "当前线路，香港 01，shadowsocks · 香港 · 1X，状态在线，选择线路"],
    [line, "testing", "当前线路，香港 01，URL 检测检测中…，shadowsocks · 香港 · 1X，状态在线，选择线路"],
    [
      { ...line, isOnline: false, rate: 2 },
      "uncertain",
      "当前线路，香港 01，URL 检测不确定可用，shadowsocks · 香港 · 2X，状态离线，选择线路",
    ],
    [{ ...line, type: "", tags: [] }, "available", "当前线路，香港 01，URL 检测可用，1X，状态在线，选择线路"],
  ])("%j with %s", (l, status, label) => {
    expect(lineCardLabel(l, status)).toBe(label);
  });
});

describe("local inbounds", () => {
  it.each([
    [
      "plain mode",
      {
        inbounds: [
          { type: "mixed", listen_port: 15490 },
          { type: "socks", listen_port: 33210 },
          { type: "http", listen_port: 33211 },
        ],
      },
      [
        { label: "Mixed", detail: "15490" },
        { label: "SOCKS", detail: "33210" },
        { label: "HTTP", detail: "33211" },
      ],
    ],
    [
      "TUN mode",
      {
        inbounds: [
          { type: "tun", interface_name: "ORVYNJS-TUN" },
          { type: "socks", listen_port: 33210 },
          { type: "http", listen_port: 33211 },
        ],
      },
      [
        { label: "TUN", detail: "虚拟网卡" },
        { label: "SOCKS", detail: "33210" },
        { label: "HTTP", detail: "33211" },
      ],
    ],
    [
      "odd entries",
      {
        inbounds: [
          { type: "redirect", listen_port: 7892 },
          { type: "direct" },
          { listen_port: 1 },
          null,
          "x",
          { type: 5 },
        ],
      },
      [{ label: "redirect", detail: "7892" }],
    ],
    ["no inbounds", { outbounds: [] }, []],
  ])("%s", (_case, config, inbounds) => {
    expect(localInbounds(JSON.stringify(config))).toEqual(inbounds);
  });

  it("reads unreadable text as none", () => {
    expect(localInbounds("{not json")).toEqual([]);
  });
});

describe("small rules", () => {
  it.each([
    [{ tab: "profile" }, "0", 1],
    [{ tab: "home" }, "1", 0],
    [null, "1", 1],
    [null, "0", 0],
    [{ urlTestLineId: 3 }, null, 0],
    [undefined, "x", 0],
  ])("tab for state %j and stored %j", (state, stored, tab) => {
    expect(initialTab(state, stored)).toBe(tab);
  });

  it.each([
    [0, 3300, -50],
    [0.5, 4800, -33],
    [0.99999, 6299, -16],
  ])("sweep for random %d", (random, delay, angle) => {
    expect(nextSweepDelayMs(random)).toBe(delay);
    expect(sweepAngleDeg(random)).toBeCloseTo(angle, 2);
  });

  it.each([
    [100, 8],
    [320, 8],
    [400, 10],
    [1000, 25],
  ])("marquee over %d px lasts %d s", (px, seconds) => {
    expect(marqueeSeconds(px)).toBe(seconds);
  });
});

describe("keeping the connect control clear of the bottom bars", () => {
  // The bars start at 725 px; a control that must move gets 12 px to spare.
  it.each([
    ["clear already", { top: 560, bottom: 717 }, 0],
    ["just clear", { top: 568, bottom: 725 }, 0],
    ["one pixel under the bars", { top: 569, bottom: 726 }, 13],
    ["pushed under the bars", { top: 692, bottom: 849 }, 136],
    ["pushed below the window", { top: 900, bottom: 1057 }, 344],
    ["above the window's top", { top: -40, bottom: 117 }, -52],
    ["taller than the room keeps its top in view", { top: 100, bottom: 900 }, 88],
  ])("%s", (_name, box, delta) => {
    expect(clearanceScroll(box, 725, CLEARANCE_PX)).toBe(delta);
  });
});
