// Plans, orders, payment methods, checkout and payment status.

import { bodyObject, data, json, number, signedIn, str, text, type Route } from "../context";
import type { Row } from "../fixture";
import { publicPlan } from "./user";

function withPlanName(order: Row, plan: Row | undefined): Row {
  return { ...order, plan: plan ? { id: plan.id ?? null, name: plan.name ?? null } : null };
}

export const orderRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v1/user/plan/fetch",
    handler: (ctx) => {
      signedIn(ctx);
      return data(ctx.state.plans.filter((p) => p.show !== 0));
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/order/fetch",
    handler: (ctx) => {
      const a = signedIn(ctx);
      const status = ctx.query.get("status");
      const orders = a.orders
        .filter((o) => status === null || str(o.status) === status)
        .sort((x, y) => number(y.created_at) - number(x.created_at))
        .map((o) => withPlanName(o, ctx.state.plan(number(o.plan_id))));
      return data(orders);
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/order/save",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      return data(ctx.state.createOrder(signedIn(ctx), number(body.plan_id), text(body, "period")));
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/order/detail",
    handler: (ctx) => {
      const a = signedIn(ctx);
      const order = ctx.state.order(a, ctx.query.get("trade_no") ?? "");
      return data({ ...order, plan: publicPlan(ctx.state.plan(number(order.plan_id))) });
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/order/getPaymentMethod",
    handler: (ctx) => {
      signedIn(ctx);
      return data(ctx.state.paymentMethods.map(({ checkout: _checkout, ...shown }) => shown));
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/order/checkout",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      const result = ctx.state.checkout(
        signedIn(ctx),
        text(body, "trade_no"),
        number(body.method),
        ctx.origin,
      );
      return json(200, result);
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/order/check",
    handler: (ctx) => data(ctx.state.checkOrder(signedIn(ctx), ctx.query.get("trade_no") ?? "")),
  },
  {
    method: "POST",
    path: "/api/v1/user/order/cancel",
    handler: (ctx) => {
      ctx.state.cancelOrder(signedIn(ctx), text(bodyObject(ctx), "trade_no"));
      return data(true);
    },
  },
];
