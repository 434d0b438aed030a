import { describe, expect, it } from "vitest";
import { PassportApiError } from "./errors";
import {
  readAppVersion,
  readAuthResult,
  readCheckout,
  readCommissionLogs,
  readInvite,
  readIsAdminLoggedIn,
  readNotices,
  readOfficialSite,
  readOrderDetail,
  readOrders,
  readPlans,
  readServers,
  readSubscription,
  readTicketDetail,
  readTickets,
  readTradeNo,
} from "./readers";

const now = Date.UTC(2025, 5, 15, 12, 0, 0);

describe("answers that must carry a field", () => {
  it.each([
    ["auth without auth_data", () => readAuthResult({ data: { token: "t" } }), "missing auth_data"],
    ["auth with blank auth_data", () => readAuthResult({ token: "t", auth_data: "  " }), "missing auth_data"],
    [
      "official site without urls",
      () => readOfficialSite({ data: { url: " ", official_url: "" } }),
      "missing official site url",
    ],
    ["order with data null", () => readTradeNo({ data: null }), "missing trade_no"],
    ["order with a blank trade_no", () => readTradeNo({ data: { trade_no: "  " } }), "missing trade_no"],
    ["order with a number as data", () => readTradeNo({ data: 12345 }), "missing trade_no"],
    [
      "order detail that is a list",
      () => readOrderDetail({ data: [{ trade_no: "1" }] }),
      "missing order detail",
    ],
    [
      "order detail without trade_no",
      () => readOrderDetail({ data: { period: "month_price" } }),
      "missing trade_no",
    ],
    ["ticket detail missing", () => readTicketDetail({ message: "ok" }), "missing ticket detail"],
  ])("%s throws %j", (_name, run, message) => {
    let thrown: unknown;
    try {
      run();
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(PassportApiError);
    expect((thrown as PassportApiError).message).toBe(message);
    expect((thrown as PassportApiError).httpCode).toBeUndefined();
  });
});

describe("reading answers", () => {
  it("takes the payload from data, else the whole object", () => {
    expect(readAuthResult({ data: { token: "a", auth_data: "b" } })).toEqual({ token: "a", authData: "b" });
    expect(readAuthResult({ token: 5, auth_data: "b" })).toEqual({ token: "5", authData: "b" });
    expect(readAuthResult({ data: { auth_data: "b" } })).toEqual({ token: "", authData: "b" });
  });

  it("reads createOrder's trade number from a bare string and from an object", () => {
    expect(readTradeNo({ data: " 2025061512000001 " })).toBe("2025061512000001");
    expect(readTradeNo({ data: { trade_no: " 2025061512000002 " } })).toBe("2025061512000002");
  });

  it("uses official_url, else url", () => {
    expect(readOfficialSite({ data: { url: " https://a.test ", product: " P ", name: " N " } })).toEqual({
      product: "P",
      name: "N",
      url: "https://a.test",
      officialUrl: "https://a.test",
    });
    expect(readOfficialSite({ url: "", official_url: "https://b.test" }).officialUrl).toBe("https://b.test");
  });

  it("is an admin session only when both flags are true", () => {
    expect(readIsAdminLoggedIn({ data: { is_login: true, is_admin: 1 } })).toBe(true);
    expect(readIsAdminLoggedIn({ data: { is_login: true, is_admin: 0 } })).toBe(false);
    expect(readIsAdminLoggedIn({ data: { is_login: false } })).toBe(false);
  });

  it("picks the platform's app version keys", () => {
    const answer = {
      data: { version: "1", download_url: "d", macos_version: " 2 ", windows_download_url: "w" },
    };
    expect(readAppVersion(answer, true)).toEqual({ version: "2", downloadUrl: "d" });
    expect(readAppVersion(answer, false)).toEqual({ version: "1", downloadUrl: "w" });
  });

  it("reads an order status that arrives as text, and times in seconds or milliseconds", () => {
    const [a, b, c] = readOrders({
      data: [
        {
          trade_no: 1,
          status: "3",
          created_at: 1_700_000_000,
          plan: { name: "标准版" },
          total_amount: "2500",
        },
        { trade_no: "2", status: 0, created_at: 1_700_000_000_456, plan_name: "入门版" },
        { trade_no: "3" },
      ],
    });
    expect(a).toMatchObject({
      tradeNo: "1",
      status: 3,
      createdAtMillis: 1_700_000_000_000,
      planName: "标准版",
    });
    expect(a?.totalAmountCents).toBe(2500);
    expect(b).toMatchObject({ status: 0, createdAtMillis: 1_700_000_000_456, planName: "入门版" });
    expect(c).toMatchObject({ planId: 0, status: 0, createdAtMillis: 0, planName: "", period: "" });
  });

  it("reads a single-object list as a list of one and a missing one as empty", () => {
    expect(readOrders({ data: { trade_no: "9" } }).map((o) => o.tradeNo)).toEqual(["9"]);
    expect(readOrders({})).toEqual([]);
    expect(readTickets({ data: "x" })).toEqual([]);
  });

  it("reads array-only lists as empty for a single object", () => {
    expect(readServers({ data: { id: 1, name: "x" } })).toEqual([]);
    expect(readNotices({ data: { id: 1, title: "x" } })).toEqual([]);
  });

  it("reads lines with defaults for rate and online flag", () => {
    expect(
      readServers({
        data: [
          {
            id: "11",
            name: " 🇭🇰 香港 01 ",
            type: " shadowsocks ",
            tags: [" 香港 ", ""],
            is_online: "1",
            rate: "1.5",
          },
          { name: "x", is_online: 2, rate: 0 },
          { name: "y", rate: "fast" },
        ],
      }),
    ).toEqual([
      { id: 11, name: "🇭🇰 香港 01", type: "shadowsocks", tags: ["香港"], isOnline: true, rate: 1.5 },
      { id: 0, name: "x", type: "", tags: [], isOnline: false, rate: 1 },
      { id: 0, name: "y", type: "", tags: [], isOnline: false, rate: 1 },
    ]);
  });

  it("drops notices whose title and content are both empty after stripping", () => {
    expect(
      readNotices({
        data: [
          { id: 1, title: "<b>通知</b>", content: "a<br>b" },
          { id: 2, title: "<p> </p>", content: "&nbsp;" },
        ],
      }),
    ).toEqual([{ id: 1, title: "通知", content: "a\nb" }]);
  });

  it("reads plans with their price maps", () => {
    const [plan] = readPlans({
      data: [
        {
          id: "2",
          name: "标准版",
          content: "<ul><li>100 GB</li><li>5 台设备</li></ul>",
          tags: ["热门"],
          prices: '{"month_price":1000}',
          month_price: 900,
        },
      ],
    });
    expect(plan).toEqual({
      id: 2,
      name: "标准版",
      content: "100 GB5 台设备",
      contentHtml: "<ul><li>100 GB</li><li>5 台设备</li></ul>",
      tags: ["热门"],
      prices: { month_price: 1000 },
    });
  });

  it("reads the order detail's list price from the plan field named by the period", () => {
    const detail = readOrderDetail({
      data: {
        trade_no: " T1 ",
        period: " quarter_price ",
        plan: { name: " 标准版 ", quarter_price: "6800", transfer_enable: 100 },
        surplus_amount: -100,
        balance_amount: "500",
        discount_amount: null,
        total_amount: 6300,
        status: "0",
        created_at: 1_700_000_000,
      },
    });
    expect(detail).toEqual({
      tradeNo: "T1",
      period: "quarter_price",
      planName: "标准版",
      listPriceCents: 6800,
      surplusAmountCents: 0,
      balanceAmountCents: 500,
      discountAmountCents: 0,
      totalAmountCents: 6300,
      status: 0,
      createdAtMillis: 1_700_000_000_000,
      transferEnableBytes: 100,
    });
    expect(readOrderDetail({ data: { trade_no: "T2", period: "", plan: { "": 5 } } }).listPriceCents).toBe(0);
  });

  it("reads checkout from the top level", () => {
    expect(readCheckout({ type: -1, data: true })).toEqual({ type: -1, data: "true" });
    expect(readCheckout({ type: "1", data: "https://pay.test/x" })).toEqual({
      type: 1,
      data: "https://pay.test/x",
    });
    expect(readCheckout({})).toEqual({ type: 0, data: "" });
  });

  it("reads the invite summary from data and its stat", () => {
    expect(
      readInvite({
        data: {
          codes: [{ code: "ABC", status: "0" }],
          stat: { register_count: 3, total_commission: 4500, pending_commission: "500", commission_rate: 20 },
          commission_balance: 2500,
        },
      }),
    ).toEqual({
      codes: [{ code: "ABC", status: 0 }],
      registeredCount: 3,
      totalCommissionCents: 4500,
      pendingCommissionCents: 500,
      commissionRatePercent: 20,
      availableCommissionCents: 2500,
    });
    expect(readInvite({ data: { register_count: 7, codes: { code: "x" } } })).toMatchObject({
      registeredCount: 7,
      codes: [],
    });
    expect(readInvite({ register_count: 7 }).registeredCount).toBe(0);
  });

  it("reads commission logs with the amount fallback, dropping entries without an amount", () => {
    const answer = {
      data: [
        {
          get_amount: 0,
          commission_amount: 250,
          user: { email: " a@x.test " },
          order_type: " 新购 ",
          created_at: 1_700_000_000,
        },
        { get_amount: "1500", email: "b@x.test", remark: "续费", status: "1" },
        { get_amount: 0 },
        { commission_amount: -3 },
      ],
    };
    const page = readCommissionLogs(answer);
    expect(page.items).toEqual([
      {
        inviteeEmail: "a@x.test",
        amountCents: 250,
        status: 0,
        createdAtMillis: 1_700_000_000_000,
        typeLabel: "新购",
      },
      { inviteeEmail: "b@x.test", amountCents: 1500, status: 1, createdAtMillis: 0, typeLabel: "续费" },
    ]);
    expect(page.total).toBe(4);
    expect(readCommissionLogs({ ...answer, total: 40 }).total).toBe(40);
  });

  it("reads ticket summaries with defaults", () => {
    expect(readTickets({ data: [{ id: 1, subject: " s ", created_at: 1_700_000_000 }] })).toEqual([
      {
        id: 1,
        subject: "s",
        level: 1,
        status: 0,
        replyStatus: 0,
        createdAtMillis: 1_700_000_000_000,
        updatedAtMillis: 1_700_000_000_000,
      },
    ]);
  });

  it("reads a single-object ticket message as one message", () => {
    const detail = readTicketDetail({
      data: { id: 3, message: { id: 9, message: " hi ", is_from_user: "1" } },
    });
    expect(detail.messages).toEqual([{ id: 9, message: "hi", isMe: true, createdAtMillis: 0 }]);
  });

  it("sorts ticket messages oldest first and keeps the order of equal times", () => {
    const detail = readTicketDetail({
      data: {
        id: 3,
        message: [
          { id: 1, message: "late", created_at: 300 },
          { id: 2, message: "first tie", created_at: 100 },
          { id: 3, message: "second tie", created_at: 100 },
          { id: 4, message: "third tie", created_at: 100_000 },
          { id: 5, message: "middle", created_at: 200 },
        ],
      },
    });
    expect(detail.messages.map((m) => m.id)).toEqual([2, 3, 5, 1, 4]);
  });
});

describe("subscription info", () => {
  it("reads a subscription with its plan", () => {
    const info = readSubscription(
      {
        data: {
          plan_id: 7,
          u: "1024",
          d: 2048,
          transfer_enable: 107374182400,
          reset_day: 12,
          next_reset_at: "1750000000",
          expired_at: 1_767_225_599,
          plan: { id: 2, name: " 标准版 ", content: "<p>100 GB<br/>5 台</p>", prices: { reset_traffic: 15 } },
        },
      },
      now,
    );
    expect(info).toEqual({
      planId: 2,
      planName: "标准版",
      planDescription: "100 GB\n5 台",
      expireDateLabel: "2025-12-31",
      isActive: true,
      uploadBytes: 1024,
      downloadBytes: 2048,
      transferEnableBytes: 107374182400,
      resetDay: 12,
      nextResetAtMillis: 1_750_000_000_000,
      resetPriceCents: 1500,
    });
  });

  it.each([
    ["null", null, "", false],
    ["missing", undefined, "", false],
    ["in the past", Math.floor(now / 1000) - 1, "2025-06-15", false],
    ["in milliseconds", now + 86_400_000, "2025-06-16", true],
  ])("an expiry %s gives %j, active %s", (_name, expiredAt, label, active) => {
    const info = readSubscription(
      { data: { expired_at: expiredAt, plan_id: "4", plan_name: " 旧版 " } },
      now,
    );
    expect(info.expireDateLabel).toBe(label);
    expect(info.isActive).toBe(active);
    expect(info.planId).toBe(4);
    expect(info.planName).toBe("旧版");
    expect(info.resetPriceCents).toBe(0);
  });

  it.each([
    [1_750_000_000, 1_750_000_000_000],
    ["0", 0],
    ["-5", 0],
    ["soon", 0],
    [true, 0],
  ])("next_reset_at %j gives %d", (value, expected) => {
    expect(readSubscription({ data: { next_reset_at: value } }, now).nextResetAtMillis).toBe(expected);
  });
});
