// Buying in the real window against the demo world: a plan paid through the QR checkout, a
// pending order cancelled from the orders screen, and a traffic reset bought from the traffic
// screen. Payment happens on the fake service's payment page (its "支付" button), as a customer
// would pay after scanning the code; the app only learns of it through its status polls.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serviceOrigin } from "../../tools/demo/layout";
import type { Account } from "../../tools/fakeservice/state";
import { waitFor } from "./support/desktop";
import {
  currentRoute,
  inDialog,
  openFromProfile,
  press as pressOn,
  visibleByName as visibleOn,
  waitForText as waitForTextOn,
} from "./support/page";
import { openDemo, type Demo } from "./support/world";

let demo: Demo;

function demoAccount(): Account {
  const account = demo.world.service.state.account(demo.world.layout.account.email);
  if (!account) throw new Error("the demo account is missing");
  return account;
}

function ordersOf(status: number): string[] {
  return demoAccount()
    .orders.filter((o) => Number(o.status) === status)
    .map((o) => (typeof o.trade_no === "string" ? o.trade_no : ""));
}

/** The order's status on the service. */
function statusOf(tradeNo: string): number {
  const order = demoAccount().orders.find((o) => o.trade_no === tradeNo);
  return Number(order?.status ?? -1);
}

/** Pays an order the way the payment page's "支付" button does. */
async function payOnServicePage(tradeNo: string): Promise<void> {
  const answer = await fetch(`${serviceOrigin(demo.world.layout)}/pay`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ trade_no: tradeNo }).toString(),
  });
  expect(answer.status).toBe(200);
  expect(await answer.text()).toContain("支付成功");
}

// The shared page helpers (they skip elements that a re-render replaces while they look).
const visibleByName = (css: string, name: string | RegExp) => visibleOn(demo.driver, css, name);
const press = (name: string | RegExp, scope = "") => pressOn(demo.driver, name, scope);
const waitForText = (text: string, timeoutMs?: number) => waitForTextOn(demo.driver, text, timeoutMs);

/** The QR code has been drawn. */
async function qrShown(): Promise<boolean> {
  return demo.driver.executeScript<boolean>(
    `return [...document.querySelectorAll('[role="dialog"]')].some((d) =>
       d.textContent.includes("支付二维码") && d.querySelector('img[alt="二维码"]') !== null)`,
  );
}

/** Whether a payment method is chosen in the open sheet. */
async function methodChosen(): Promise<boolean> {
  return demo.driver.executeScript<boolean>(
    `return document.querySelector('[role="dialog"] input[type="radio"]:checked') !== null`,
  );
}

/** Cancels what an earlier test may have left unpaid, so each test starts alike. */
function cancelPendingOrders(): void {
  for (const tradeNo of ordersOf(0)) demo.world.service.state.cancelOrder(demoAccount(), tradeNo);
}

/** The status checks the app has made of an order. */
function statusChecks(tradeNo: string): number {
  return demo.world.service
    .requests()
    .filter(
      (r) =>
        r.pathname === "/api/v1/user/order/check" &&
        new URL(r.path, "http://x").searchParams.get("trade_no") === tradeNo,
    ).length;
}

/** A screenshot kept as a test artifact, once the sheets have slid in (spinners never settle). */
async function shot(name: string): Promise<void> {
  await demo.settle(300).catch(() => undefined);
  await demo.screenshot(`purchase-${name}`);
}

describe("buying in the real window", () => {
  beforeAll(async () => {
    demo = await openDemo();
    await demo.signIn();
  });

  afterAll(async () => {
    await demo?.close();
  });

  it("buys a plan with the QR checkout; the poller ends in 支付成功 once the service has it paid", async () => {
    cancelPendingOrders();
    const paidBefore = ordersOf(3).length;
    await openFromProfile(demo.driver, /^(选购套餐|转换套餐)$/, "/plan");
    await press("1个月");
    await press("立即订阅 ¥25.0 (1个月)");
    await press("下单", inDialog);
    await waitForText("您的订单");
    await waitFor("the first method to be chosen", methodChosen);
    await shot("plan-payment-step");
    await press("确认支付", inDialog);

    // The checkout gave QR content: the code is drawn and the app waits.
    await waitFor("the QR code", qrShown);
    await waitForText("等待支付中…");
    await shot("plan-qr");
    const [tradeNo] = ordersOf(0);
    expect(tradeNo).toBeDefined();
    // Several polls answer "pending" before the customer pays.
    await waitFor("two status checks of the unpaid order", () => statusChecks(tradeNo!) >= 2, 15_000);
    expect(statusOf(tradeNo!)).toBe(0);
    await payOnServicePage(tradeNo!);

    await waitForText("支付成功", 15_000);
    await waitForText("感谢您的订阅");
    await shot("plan-paid");
    expect(statusOf(tradeNo!)).toBe(3);
    expect(ordersOf(3)).toHaveLength(paidBefore + 1);
    await press("完成", inDialog);
    await waitFor("the profile tab", async () => (await currentRoute(demo.driver)) === "/");
  });

  it("cancels a pending order from the orders screen", async () => {
    cancelPendingOrders();
    // A purchase left unpaid (from another device, say): the order waits on the service.
    const tradeNo = demo.world.service.state.createOrder(demoAccount(), 1, "quarter_price");

    await openFromProfile(demo.driver, /^我的订单/, "/orders");
    await press(/^入门版 \(3个月\)，.*，待支付，查看详细$/);
    await waitForText("订单号码");
    await shot("orders-detail");
    await press("取消订单", inDialog);
    await waitForText("订单已取消");
    await shot("orders-cancelled");
    expect(statusOf(tradeNo)).toBe(2);
    await waitFor("the card to show the cancelled order", () =>
      visibleByName("button", /^入门版 \(3个月\)，.*，已取消，查看详细$/),
    );
    expect(await visibleByName("button", /，待支付，查看详细$/)).toBeNull();
  });

  it("buys a traffic reset from the traffic screen", async () => {
    cancelPendingOrders();
    await openFromProfile(demo.driver, /^流量明细/, "/traffic");
    await press("重置流量");
    await press("确认重置", inDialog);
    await waitForText("标准版-重置流量");
    await shot("traffic-reset-order");
    await press("确认支付", inDialog);
    await waitFor("the QR code", qrShown);
    const [tradeNo] = ordersOf(0);
    expect(demoAccount().orders.find((o) => o.trade_no === tradeNo)?.period).toBe("reset_price");
    await payOnServicePage(tradeNo!);

    await waitForText("流量已重置", 15_000);
    await shot("traffic-reset-paid");
    expect(statusOf(tradeNo!)).toBe(3);
    expect(demoAccount().u).toBe(0);
    await press("完成", inDialog);
    await waitForText("支付成功，流量已重置");
  });
});
