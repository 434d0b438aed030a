// The service's own web pages, for a person trying the client: the front page ("/") with the
// e-mail codes issued so far, the orders waiting for payment and the fixture's accounts; and
// the payment page that a checkout hands out ("/pay?trade_no=…"), whose "支付" button pays the
// order (POST "/pay"), as a payment provider would after the customer paid.

import { number, str, type Context, type Reply, type Route } from "../context";
import type { Row } from "../fixture";

const periodNames: Record<string, string> = {
  month_price: "月付",
  quarter_price: "季付",
  half_year_price: "半年付",
  year_price: "年付",
  two_year_price: "两年付",
  three_year_price: "三年付",
  reset_price: "流量重置",
};

const statusNames: Record<number, string> = {
  0: "待支付",
  1: "开通中",
  2: "已取消",
  3: "已完成",
  4: "已折抵",
};

export function escapeHtml(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#39;");
}

function yuan(cents: number): string {
  return `¥${((Number.isFinite(cents) ? cents : 0) / 100).toFixed(2)}`;
}

function page(title: string, body: string, status = 200): Reply {
  const html = `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>
body{font-family:"Noto Sans CJK SC",sans-serif;background:#F5F7FA;color:#1B1F2A;margin:0;padding:24px}
main{max-width:640px;margin:0 auto}section{background:#fff;border-radius:12px;padding:16px 20px;margin:16px 0}
h1{font-size:22px}h2{font-size:17px;margin:0 0 8px}table{border-collapse:collapse;width:100%}
td,th{text-align:left;padding:6px 8px;border-bottom:1px solid #E5E7EB}code{font-size:18px;letter-spacing:2px}
button{background:#D81B60;color:#fff;border:0;border-radius:8px;padding:8px 20px;font-size:15px;cursor:pointer}
.muted{color:#6B7280}
</style></head><body><main>${body}</main></body></html>`;
  return {
    status,
    body: html,
    headers: { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" },
  };
}

function payForm(tradeNo: string): string {
  return `<form method="post" action="/pay"><input type="hidden" name="trade_no" value="${escapeHtml(tradeNo)}"><button type="submit">支付</button></form>`;
}

function orderLine(ctx: Context, order: Row): string {
  const plan = ctx.state.plan(number(order.plan_id));
  const period = periodNames[str(order.period)] ?? str(order.period);
  return `${escapeHtml(str(plan?.name))} · ${escapeHtml(period)} · ${yuan(number(order.total_amount))}`;
}

function frontPage(ctx: Context): Reply {
  const codes = [...ctx.state.issuedCodes]
    .map(
      ([address, code]) =>
        `<tr><td>${escapeHtml(address)}</td><td><code>${escapeHtml(code)}</code></td></tr>`,
    )
    .join("");
  const pending = ctx.state.accounts.flatMap((account) =>
    account.orders
      .filter((o) => number(o.status) === 0)
      .map(
        (o) =>
          `<tr><td>${escapeHtml(account.email)}</td><td>${escapeHtml(str(o.trade_no))}<br><span class="muted">${orderLine(ctx, o)}</span></td><td>${payForm(str(o.trade_no))}</td></tr>`,
      ),
  );
  const accounts = ctx.state.fixture.users
    .map((u) => `<tr><td>${escapeHtml(u.email)}</td><td>${escapeHtml(u.password)}</td></tr>`)
    .join("");
  return page(
    "ORVYN 演示服务",
    `<h1>ORVYN 演示服务</h1>
<p class="muted">本机的演示账户服务。刷新本页可看到新的验证码和订单。</p>
<section><h2>邮箱验证码</h2>${codes === "" ? '<p class="muted">还没有发送验证码。在注册页面点“发送验证码”后，验证码会显示在这里。</p>' : `<table><tr><th>邮箱</th><th>验证码</th></tr>${codes}</table>`}</section>
<section><h2>待支付订单</h2>${pending.length === 0 ? '<p class="muted">没有待支付的订单。</p>' : `<table><tr><th>账户</th><th>订单</th><th></th></tr>${pending.join("")}</table>`}</section>
<section><h2>演示账户</h2><table><tr><th>邮箱</th><th>密码</th></tr>${accounts}</table></section>`,
  );
}

function tradeNoOf(ctx: Context): string {
  if (ctx.method === "GET") {
    return ctx.query.get("trade_no") ?? "";
  }
  const type = String(ctx.headers["content-type"] ?? "");
  if (type.includes("application/json")) {
    try {
      const body = JSON.parse(ctx.bodyText) as { trade_no?: unknown };
      return typeof body.trade_no === "string" ? body.trade_no : "";
    } catch {
      return "";
    }
  }
  return new URLSearchParams(ctx.bodyText).get("trade_no") ?? "";
}

function paymentPage(ctx: Context): Reply {
  const tradeNo = tradeNoOf(ctx);
  const found = ctx.state.findOrder(tradeNo);
  if (!found) {
    return page("支付", `<h1>支付</h1><section><p>订单不存在</p></section>`, 404);
  }
  const { account, order } = found;
  const status = number(order.status);
  let action: string;
  if (ctx.method === "POST" && status === 0) {
    ctx.state.completeOrder(account, order);
    action = '<p><strong>支付成功</strong></p><p class="muted">可以回到 ORVYN加速 了。</p>';
  } else if (status === 0) {
    action = payForm(tradeNo);
  } else {
    action = `<p>${escapeHtml(statusNames[status] ?? String(status))}</p>`;
  }
  return page(
    "支付",
    `<h1>支付</h1><section><p>订单 ${escapeHtml(tradeNo)}</p><p>${orderLine(ctx, order)}</p><p class="muted">${escapeHtml(account.email)}</p>${action}</section>`,
  );
}

export const pageRoutes: Route[] = [
  { method: "GET", path: "/", handler: frontPage },
  { method: "GET", path: "/pay", handler: paymentPage },
  { method: "POST", path: "/pay", handler: paymentPage },
];
