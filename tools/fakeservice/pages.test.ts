// The service's own pages: the front page (e-mail codes, orders to pay) and the payment page,
// whose button pays the order.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeService, type FakeService } from "./server";

let service: FakeService;
const lines: string[] = [];

async function call(method: string, path: string, body?: object | string, form = false) {
  const answer = await fetch(`${service.url()}${path}`, {
    method,
    headers: form
      ? { "Content-Type": "application/x-www-form-urlencoded" }
      : { "Content-Type": "application/json", Authorization: auth },
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
  return { status: answer.status, text: await answer.text() };
}

let auth = "";

async function newOrder(): Promise<string> {
  const login = await call("POST", "/api/v2/passport/auth/login", {
    email: "demo@orvyn.test",
    password: "orvyn-demo-1",
  });
  auth = (JSON.parse(login.text) as { data: { auth_data: string } }).data.auth_data;
  const order = await call("POST", "/api/v1/user/order/save", { plan_id: 1, period: "month_price" });
  const tradeNo = (JSON.parse(order.text) as { data: string }).data;
  await call("POST", "/api/v1/user/order/checkout", { trade_no: tradeNo, method: 2 });
  return tradeNo;
}

function status(tradeNo: string): unknown {
  return service.state.findOrder(tradeNo)?.order.status;
}

beforeAll(async () => {
  service = await startFakeService({ addresses: ["127.0.3.7"], log: (line) => lines.push(line) });
});
afterAll(() => service.close());
beforeEach(() => {
  service.reset();
  lines.length = 0;
});

describe("payment page", () => {
  it("shows the order with a pay button and leaves it unpaid until the button is pressed", async () => {
    const tradeNo = await newOrder();
    const page = await call("GET", `/pay?trade_no=${tradeNo}`);
    expect(page.status).toBe(200);
    expect(page.text).toContain(tradeNo);
    const due = Number(service.state.findOrder(tradeNo)?.order.total_amount) / 100;
    expect(page.text).toContain(`入门版 · 月付 · ¥${due.toFixed(2)}`);
    expect(page.text).toMatch(/<form method="post" action="\/pay">.*<button type="submit">支付<\/button>/s);
    expect(status(tradeNo)).toBe(0);

    const paid = await call("POST", "/pay", `trade_no=${tradeNo}`, true);
    expect(paid.text).toContain("支付成功");
    expect(status(tradeNo)).toBe(3);
    // The plan is applied as a payment would apply it.
    expect(service.state.account("demo@orvyn.test")?.plan_id).toBe(1);
    // Pressing again pays nothing twice.
    expect((await call("POST", "/pay", `trade_no=${tradeNo}`, true)).text).toContain("已完成");
  });

  it("does not pay a cancelled order and knows no unknown one", async () => {
    const tradeNo = await newOrder();
    await call("POST", "/api/v1/user/order/cancel", { trade_no: tradeNo });
    expect((await call("POST", "/pay", `trade_no=${tradeNo}`, true)).text).toContain("已取消");
    expect(status(tradeNo)).toBe(2);
    expect((await call("GET", "/pay?trade_no=nope")).status).toBe(404);
  });
});

describe("front page", () => {
  it("lists the codes sent, the orders waiting for payment and the demo accounts, escaped", async () => {
    expect((await call("GET", "/")).text).toContain("还没有发送验证码");
    await call("POST", "/api/v2/passport/comm/sendEmailVerify", { email: "New@Orvyn.test" });
    await call("POST", "/api/v2/passport/comm/sendEmailVerify", { email: "<b>x@orvyn.test" });
    const tradeNo = await newOrder();
    const page = (await call("GET", "/")).text;
    expect(page).toMatch(/new@orvyn\.test<\/td><td><code>135790<\/code>/);
    expect(page).toContain("&lt;b&gt;x@orvyn.test");
    expect(page).not.toContain("<b>x@");
    expect(page).toContain(`value="${tradeNo}"`);
    expect(page).toContain("orvyn-demo-1");
    expect(lines).toContain("e-mail code for new@orvyn.test: 135790");
  });
});

describe("calls from a page in a browser", () => {
  it("answers the preflight and lets any origin read the answers, refusals included", async () => {
    const origin = { Origin: "http://127.0.0.1:5173" };
    const pre = await fetch(`${service.url()}/api/v2/user/info`, {
      method: "OPTIONS",
      headers: {
        ...origin,
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization,content-type",
      },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get("access-control-allow-headers")).toBe("authorization,content-type");
    expect(pre.headers.get("access-control-allow-methods")).toContain("POST");
    const refused = await fetch(`${service.url()}/api/v2/user/info`, { headers: origin });
    expect(refused.status).toBe(403);
    expect(refused.headers.get("access-control-allow-origin")).toBe("*");
    // Without an origin (the host's relay) nothing changes.
    expect(
      (await fetch(`${service.url()}/oss-a/config.json`)).headers.get("access-control-allow-origin"),
    ).toBeNull();
  });
});
