// The account operations against the fake account service (real HTTP on loopback through
// the relay stand-in): what each one sends, and what it reads from the service's answers.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeService, type FakeService } from "../../tools/fakeservice/server";
import { MemorySettings } from "../../tests/support/memorySettings";
import { createPassportHttpStandIn } from "../../tests/support/passportHttpStandIn";
import { setHostTransport } from "../host/bridge";
import * as api from "./api";
import { overrideBuildSettings } from "./buildSettings";
import { setEndpointSettingsStore } from "./endpointPersistence";
import { loadApiEndpoints, resetApiEndpoints } from "./endpoints";
import { PassportApiError } from "./errors";
import { setAccountLogSink } from "./log";

const address = "127.0.2.2";
const demo = {
  email: "demo@orvyn.test",
  password: "orvyn-demo-1",
  token: "3b1f0c2e9a7d4c58b6e2f1a0d9c8b7a6",
};
const userAgent = "veyra/1.0.0 (Board; sing-box sidecar; language zh_CN)";
let service: FakeService;
let auth: string;

async function failure(promise: Promise<unknown>): Promise<PassportApiError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(PassportApiError);
    return error as PassportApiError;
  }
  throw new Error("expected the call to fail");
}

function lastRequest() {
  const request = service.requests().at(-1);
  if (!request) {
    throw new Error("no request reached the service");
  }
  return request;
}

beforeAll(async () => {
  service = await startFakeService({
    addresses: [address],
    lineServers: [
      { host: "127.0.0.1", port: 28388 },
      { host: "127.0.0.1", port: 28389 },
    ],
  });
});

afterAll(async () => {
  await service.close();
});

beforeEach(async () => {
  service.reset();
  resetApiEndpoints();
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" });
  setAccountLogSink(() => undefined);
  setHostTransport(createPassportHttpStandIn().transport);
  setEndpointSettingsStore(new MemorySettings({ apiEndpointIps: address }));
  overrideBuildSettings({ apiBaseUrl: `http://api.orvyn.test:${service.port}` });
  await loadApiEndpoints();
  auth = (await api.login(demo.email, demo.password)).authData;
  service.clearRequests();
});

afterEach(() => {
  setHostTransport(null);
  setEndpointSettingsStore(null);
  setAccountLogSink(null);
  overrideBuildSettings(null);
  vi.unstubAllGlobals();
});

describe("what each operation sends", () => {
  const plain = "plain";
  const authed = "auth";
  type Case = [string, () => Promise<unknown>, "GET" | "POST", string, string, typeof plain | typeof authed];
  const cases: Case[] = [
    ["fetchGuestCommConfig", () => api.fetchGuestCommConfig(), "GET", "/api/v1/guest/comm/config", "", plain],
    [
      "fetchOfficialSite",
      () => api.fetchOfficialSite(),
      "GET",
      "/api/v1/guest/comm/official-site",
      "",
      plain,
    ],
    [
      "sendEmailVerify",
      () => api.sendEmailVerify("new@orvyn.test"),
      "POST",
      "/api/v2/passport/comm/sendEmailVerify",
      '{"email":"new@orvyn.test"}',
      plain,
    ],
    [
      "login",
      () => api.login(demo.email, demo.password),
      "POST",
      "/api/v2/passport/auth/login",
      `{"email":"${demo.email}","password":"${demo.password}"}`,
      plain,
    ],
    ["getUserInfo", () => api.getUserInfo(auth), "GET", "/api/v2/user/info", "", authed],
    ["isAdminLoggedIn", () => api.isAdminLoggedIn(auth), "GET", "/api/v1/user/checkLogin", "", authed],
    ["getSubscribe", () => api.getSubscribe(auth), "GET", "/api/v1/user/getSubscribe", "", authed],
    [
      "fetchUserNotices",
      () => api.fetchUserNotices(auth),
      "GET",
      "/api/v1/user/notice/fetch?current=1",
      "",
      authed,
    ],
    [
      "fetchTrafficLog",
      () => api.fetchTrafficLog(auth),
      "GET",
      "/api/v1/user/stat/getTrafficLog",
      "",
      authed,
    ],
    ["fetchUserOrders", () => api.fetchUserOrders(auth), "GET", "/api/v1/user/order/fetch", "", authed],
    [
      "fetchUserOrders(3)",
      () => api.fetchUserOrders(auth, 3),
      "GET",
      "/api/v1/user/order/fetch?status=3",
      "",
      authed,
    ],
    [
      "fetchFirstPendingOrder",
      () => api.fetchFirstPendingOrder(auth),
      "GET",
      "/api/v1/user/order/fetch?status=0",
      "",
      authed,
    ],
    ["fetchUserPlans", () => api.fetchUserPlans(auth), "GET", "/api/v1/user/plan/fetch", "", authed],
    ["fetchInvite", () => api.fetchInvite(auth), "GET", "/api/v1/user/invite/fetch", "", authed],
    ["createInviteCode", () => api.createInviteCode(auth), "GET", "/api/v1/user/invite/save", "", authed],
    [
      "fetchInviteCommissionLogs",
      () => api.fetchInviteCommissionLogs(auth, 2, 10),
      "GET",
      "/api/v1/user/invite/details?current=2&page_size=10",
      "",
      authed,
    ],
    [
      "transferCommission",
      () => api.transferCommission(auth, 500),
      "POST",
      "/api/v1/user/transfer",
      '{"transfer_amount":500}',
      authed,
    ],
    ["fetchUserServers", () => api.fetchUserServers(auth), "GET", "/api/v1/user/server/fetch", "", authed],
    ["fetchUserTickets", () => api.fetchUserTickets(auth), "GET", "/api/v1/user/ticket/fetch", "", authed],
    [
      "fetchUserTicketDetail",
      () => api.fetchUserTicketDetail(auth, 1),
      "GET",
      "/api/v1/user/ticket/fetch?id=1",
      "",
      authed,
    ],
    [
      "replyTicket",
      () => api.replyTicket(auth, 1, "谢谢"),
      "POST",
      "/api/v1/user/ticket/reply",
      '{"id":1,"message":"谢谢"}',
      authed,
    ],
    ["closeTicket", () => api.closeTicket(auth, 1), "POST", "/api/v1/user/ticket/close", '{"id":1}', authed],
    [
      "fetchAppVersion",
      () => api.fetchAppVersion("a b/c"),
      "GET",
      "/api/v1/client/app/getVersion?token=a%20b%2Fc",
      "",
      plain,
    ],
    [
      "fetchOrderDetail",
      () => api.fetchOrderDetail(auth, "2025030112000003"),
      "GET",
      "/api/v1/user/order/detail?trade_no=2025030112000003",
      "",
      authed,
    ],
    [
      "fetchPaymentMethods",
      () => api.fetchPaymentMethods(auth),
      "GET",
      "/api/v1/user/order/getPaymentMethod",
      "",
      authed,
    ],
    [
      "checkOrderStatus",
      () => api.checkOrderStatus(auth, "a&b"),
      "GET",
      "/api/v1/user/order/check?trade_no=a%26b",
      "",
      authed,
    ],
    [
      "changePassword",
      () => api.changePassword(auth, "orvyn-demo-1", "orvyn-demo-2"),
      "POST",
      "/api/v1/user/changePassword",
      '{"old_password":"orvyn-demo-1","new_password":"orvyn-demo-2"}',
      authed,
    ],
  ];

  it.each(cases)("%s", async (_name, call, method, path, body, headers) => {
    await call().catch(() => undefined);
    const request = lastRequest();
    expect([request.method, request.path, request.body]).toEqual([method, path, body]);
    expect(request.headers.accept).toBe("application/json");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers["user-agent"]).toBe(userAgent);
    expect(request.headers.authorization).toBe(headers === authed ? auth : undefined);
  });

  it.each([
    [
      "createOrder",
      () => api.createOrder(auth, 3, "year_price"),
      "/api/v1/user/order/save",
      '{"plan_id":3,"period":"year_price"}',
    ],
    ["cancelOrder", () => api.cancelOrder(auth, "T1"), "/api/v1/user/order/cancel", '{"trade_no":"T1"}'],
    [
      "checkoutOrder",
      () => api.checkoutOrder(auth, "T1", 2),
      "/api/v1/user/order/checkout",
      '{"trade_no":"T1","method":2}',
    ],
    [
      "createTicket",
      () => api.createTicket(auth, "主题", "内容"),
      "/api/v1/user/ticket/save",
      '{"subject":"主题","message":"内容","level":1}',
    ],
  ])("%s posts its keys in order", async (_name, call, path, body) => {
    await call().catch(() => undefined);
    expect([lastRequest().method, lastRequest().path, lastRequest().body]).toEqual(["POST", path, body]);
  });

  it.each([
    [
      "a blank invite code sends no key",
      "   ",
      '{"email":"new@orvyn.test","password":"pass-1234","email_code":"135790"}',
    ],
    [
      "an invite code is trimmed",
      " ORVYN8K2 ",
      '{"email":"new@orvyn.test","password":"pass-1234","email_code":"135790","invite_code":"ORVYN8K2"}',
    ],
  ])("register: %s", async (_name, invite, body) => {
    await api.sendEmailVerify("new@orvyn.test");
    const result = await api.register("new@orvyn.test", "pass-1234", "135790", invite);
    expect(lastRequest().body).toBe(body);
    expect(result.authData).not.toBe("");
    expect(await api.getUserInfo(result.authData)).toMatchObject({ email: "new@orvyn.test" });
  });

  it("sends the client subscription with only Accept */* and the user agent, the token encoded", async () => {
    const body = await api.fetchClientSubscribe(demo.token);
    const request = lastRequest();
    expect(request.path).toBe(`/api/v1/client/subscribe?token=${demo.token}&flag=sing-box`);
    expect(request.headers.accept).toBe("*/*");
    expect(request.headers["user-agent"]).toBe(userAgent);
    expect(request.headers["content-type"]).toBeUndefined();
    expect(request.headers.authorization).toBeUndefined();
    const config = JSON.parse(body) as {
      outbounds: { tag: string; server?: string; server_port?: number }[];
    };
    expect(config.outbounds.filter((o) => o.server).map((o) => [o.tag, o.server, o.server_port])).toEqual([
      ["🇭🇰 香港 01", "127.0.0.1", 28388],
      ["🇯🇵 日本 01", "127.0.0.1", 28389],
      ["🇺🇸 美国 01", "127.0.0.1", 18390],
      ["🇸🇬 新加坡 01", "127.0.0.1", 18391],
    ]);
    await api.fetchClientSubscribe("a+b c").catch(() => undefined);
    expect(lastRequest().path).toBe("/api/v1/client/subscribe?token=a%2Bb%20c&flag=sing-box");
  });

  it("asks nothing for a blank session in isAdminLoggedIn", async () => {
    expect(await api.isAdminLoggedIn("  ")).toBe(false);
    expect(service.requests()).toEqual([]);
  });
});

describe("the envelope setting of each operation", () => {
  it.each([
    ["fetchUserNotices", () => api.fetchUserNotices(auth), "/api/v1/user/notice/fetch"],
    [
      "fetchInviteCommissionLogs",
      () => api.fetchInviteCommissionLogs(auth, 1, 10),
      "/api/v1/user/invite/details",
    ],
    ["checkoutOrder", () => api.checkoutOrder(auth, "T1", 1), "/api/v1/user/order/checkout"],
    ["fetchClientSubscribe", () => api.fetchClientSubscribe(demo.token), "/api/v1/client/subscribe"],
  ])("%s takes an answer with status 0", async (_name, call, route) => {
    service.faults.set(route, { envelopeFailure: "nope" });
    await expect(call()).resolves.toBeDefined();
  });

  it.each([
    ["getUserInfo", () => api.getUserInfo(auth), "/api/v2/user/info"],
    ["fetchUserServers", () => api.fetchUserServers(auth), "/api/v1/user/server/fetch"],
    ["createOrder", () => api.createOrder(auth, 1, "month_price"), "/api/v1/user/order/save"],
    ["fetchAppVersion", () => api.fetchAppVersion(demo.token), "/api/v1/client/app/getVersion"],
  ])("%s refuses an answer with status 0", async (_name, call, route) => {
    service.faults.set(route, { envelopeFailure: " nope " });
    const error = await failure(call());
    expect(error.message).toBe("nope");
  });

  it("throws the parser's error for an answer that is not JSON", async () => {
    service.faults.set("/api/v1/user/checkLogin", { body: "<html></html>", status: 200 });
    await expect(api.isAdminLoggedIn(auth)).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe("reading the fake service's answers", () => {
  it("signs in and tells an administrator", async () => {
    expect(await api.getUserInfo(auth)).toEqual({
      email: demo.email,
      balanceCents: 1200,
      commissionBalanceCents: 2500,
    });
    expect(await api.isAdminLoggedIn(auth)).toBe(true);
    const wrong = await failure(api.login(demo.email, "wrong"));
    expect([wrong.message, wrong.httpCode]).toEqual(["邮箱或密码错误", undefined]);
  });

  it("loses the session after a password change", async () => {
    const refused = await failure(api.changePassword(auth, "wrong", "orvyn-demo-2"));
    expect([refused.message, refused.httpCode]).toEqual(["旧密码有误", 400]);
    await api.changePassword(auth, demo.password, "orvyn-demo-2");
    const lost = await failure(api.getUserInfo(auth));
    expect(lost.httpCode).toBe(403);
    await api.login(demo.email, "orvyn-demo-2");
  });

  it("reads the subscription of an active and of an expired account", async () => {
    expect(await api.getSubscribe(auth)).toMatchObject({
      planId: 2,
      planName: "标准版",
      planDescription: "每月 100 GB 流量\n5 台设备同时在线 不限速",
      isActive: true,
      resetDay: 12,
      resetPriceCents: 1500,
      transferEnableBytes: 107374182400,
    });
    const expired = await api.login("expired@orvyn.test", "orvyn-expired-1");
    const info = await api.getSubscribe(expired.authData);
    expect(info.isActive).toBe(false);
    expect(info.expireDateLabel).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  it("buys a plan through a QR checkout whose payment the service confirms", async () => {
    const tradeNo = await api.createOrder(auth, 3, "year_price");
    expect((await api.fetchFirstPendingOrder(auth))?.tradeNo).toBe(tradeNo);
    const detail = await api.fetchOrderDetail(auth, tradeNo);
    expect(detail).toMatchObject({
      tradeNo,
      period: "year_price",
      planName: "旗舰版",
      listPriceCents: 60000,
      balanceAmountCents: 1200,
      totalAmountCents: 58800,
      status: 0,
      transferEnableBytes: 500,
    });
    expect(await api.checkoutOrder(auth, tradeNo, 1)).toEqual({
      type: 0,
      data: `https://qr.alipay.orvyn.test/${tradeNo}`,
    });
    expect(await api.checkOrderStatus(auth, tradeNo)).toBe(0);
    expect(await api.checkOrderStatus(auth, tradeNo)).toBe(3);
    expect((await api.getSubscribe(auth)).planName).toBe("旗舰版");
    expect(await api.fetchFirstPendingOrder(auth)).toBeNull();
  });

  it("hands out a payment page for a browser checkout", async () => {
    const tradeNo = await api.createOrder(auth, 2, "reset_price");
    const result = await api.checkoutOrder(auth, tradeNo, 2);
    expect(result).toEqual({ type: 1, data: `${service.url(address)}/pay?trade_no=${tradeNo}` });
  });

  it("completes an order that costs nothing at checkout", async () => {
    const tradeNo = await api.createOrder(auth, 2, "reset_price");
    const paid = await api.createOrder(auth, 1, "month_price").catch((e: unknown) => e);
    expect(paid).toMatchObject({ message: "您有未付款或开通中的订单，请稍后再试或将其取消", httpCode: 400 });
    await api.cancelOrder(auth, tradeNo);
    const orders = await api.fetchUserOrders(auth);
    expect(orders.find((o) => o.tradeNo === tradeNo)?.status).toBe(2);
    service.state.accounts[0]!.balance = 1_000_000;
    const free = await api.createOrder(auth, 1, "month_price");
    expect(await api.checkoutOrder(auth, free, 1)).toEqual({ type: -1, data: "true" });
    expect(await api.checkOrderStatus(auth, free)).toBe(3);
  });

  it.each([
    ["a bare string", '{"data":" 2025061500000001 "}'],
    ["an object", '{"data":{"trade_no":" 2025061500000001 "}}'],
  ])("reads createOrder's trade number from %s", async (_name, body) => {
    service.faults.set("/api/v1/user/order/save", { body });
    expect(await api.createOrder(auth, 1, "month_price")).toBe("2025061500000001");
  });

  it("lists lines, plans, payment methods, notices and traffic", async () => {
    const lines = await api.fetchUserServers(auth);
    expect(lines.map((l) => [l.name, l.isOnline, l.rate])).toEqual([
      ["🇭🇰 香港 01", true, 1],
      ["🇯🇵 日本 01", true, 1.5],
      ["🇺🇸 美国 01", true, 1],
      ["🇸🇬 新加坡 01", false, 2],
    ]);
    const plans = await api.fetchUserPlans(auth);
    expect(plans.find((p) => p.id === 3)?.prices).toEqual({
      year_price: 60000,
      two_year_price: 110000,
      three_year_price: 150000,
      reset_price: 5000,
    });
    expect((await api.fetchPaymentMethods(auth))[1]).toEqual({
      id: 2,
      name: "银行卡",
      payment: "StripeCheckout",
      icon: "",
      handlingFeeFixed: 100,
      handlingFeePercent: 2.5,
    });
    expect((await api.fetchUserNotices(auth))[0]).toEqual({
      id: 1,
      title: "春节期间客服安排",
      content: "春节期间客服回复可能延迟。\n祝您新年快乐！",
    });
    const traffic = await api.fetchTrafficLog(auth);
    // Rates as the service writes them ("1.50", "0.50"), read as numbers, in the service's order.
    expect(traffic.map((t) => t.serverRate)).toEqual([
      1, 1, 1.5, 1, 1, 2, 1, 1, 1.25, 1, 0.5, 1, 1, 1.5, 1, 1, 1,
    ]);
  });

  it("pages the commission log and counts its total", async () => {
    const page = await api.fetchInviteCommissionLogs(auth, 1, 2);
    expect(page.total).toBe(23);
    expect(page.items.map((i) => [i.inviteeEmail, i.amountCents, i.typeLabel])).toEqual([
      ["friend1@orvyn.test", 1000, "续费"],
      ["friend3@orvyn.test", 500, "新购"],
    ]);
    const second = await api.fetchInviteCommissionLogs(auth, 2, 2);
    expect(second.items.map((i) => [i.inviteeEmail, i.amountCents, i.typeLabel])).toEqual([
      ["friend2@orvyn.test", 1500, "续费"],
      ["friend1@orvyn.test", 1500, "新购"],
    ]);
  });

  it("transfers commission and creates invite codes", async () => {
    await api.transferCommission(auth, 1000);
    expect(await api.fetchInvite(auth)).toMatchObject({
      availableCommissionCents: 1500,
      commissionRatePercent: 20,
    });
    const before = (await api.fetchInvite(auth)).codes.length;
    await api.createInviteCode(auth);
    expect((await api.fetchInvite(auth)).codes).toHaveLength(before + 1);
    const tooMuch = await failure(api.transferCommission(auth, 999_999));
    expect(tooMuch.httpCode).toBe(400);
  });

  it("answers, replies to and closes a ticket", async () => {
    const detail = await api.fetchUserTicketDetail(auth, 1);
    expect(detail.messages.map((m) => m.isMe)).toEqual([true, false]);
    await api.replyTicket(auth, 1, " 好的，谢谢 ");
    const after = await api.fetchUserTicketDetail(auth, 1);
    expect(after.messages.at(-1)).toMatchObject({ message: "好的，谢谢", isMe: true });
    expect(after.replyStatus).toBe(0);
    await api.closeTicket(auth, 1);
    expect((await api.fetchUserTickets(auth)).find((t) => t.id === 1)?.status).toBe(1);
    await api.createTicket(auth, "新问题", "请帮忙", 2);
    const tickets = await api.fetchUserTickets(auth);
    expect(tickets[0]).toMatchObject({ subject: "新问题", level: 2, status: 0 });
  });

  it("reads the platform's app version", async () => {
    expect(await api.fetchAppVersion(demo.token)).toEqual({
      version: "6.2.0",
      downloadUrl: "https://download.orvyn.test/ORVYNJS-6.2.0-setup.exe",
    });
    vi.stubGlobal("navigator", { platform: "MacIntel", userAgent: "" });
    expect(await api.fetchAppVersion(demo.token)).toEqual({
      version: "6.2.0",
      downloadUrl: "https://download.orvyn.test/ORVYNJS-6.2.0.dmg",
    });
  });

  it("reads the guest configuration and the official site", async () => {
    expect((await api.fetchGuestCommConfig()).emailWhitelistSuffix).toContain("gmail.com");
    expect(await api.fetchOfficialSite()).toEqual({
      product: "ORVYN加速",
      name: "ORVYN",
      url: "https://www.orvyn.test",
      officialUrl: "https://www.orvyn.test/",
    });
  });
});
