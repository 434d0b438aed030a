// The signed-in user: account, subscription, lines, notices, traffic and password.

import { bodyObject, data, json, sessionOf, signedIn, text, type Route } from "../context";
import type { Row } from "../fixture";

const planFields = [
  "id",
  "name",
  "content",
  "transfer_enable",
  "month_price",
  "quarter_price",
  "half_year_price",
  "year_price",
  "two_year_price",
  "three_year_price",
  "reset_price",
];

/** A plan as the service shows it to users. */
export function publicPlan(plan: Row | undefined): Row | null {
  return plan ? Object.fromEntries(planFields.map((key) => [key, plan[key] ?? null])) : null;
}

export const userRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v2/user/info",
    handler: (ctx) => {
      const a = signedIn(ctx);
      return data({
        email: a.email,
        balance: a.balance,
        commission_balance: a.commission_balance,
        transfer_enable: a.transfer_enable ?? 0,
        plan_id: a.plan_id || null,
        expired_at: a.expired_at,
        uuid: `00000000-0000-4000-8000-${String(a.id).padStart(12, "0")}`,
        avatar_url: "",
      });
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/checkLogin",
    handler: (ctx) => {
      const account = sessionOf(ctx);
      return data(account ? { is_login: true, is_admin: account.is_admin } : { is_login: false });
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/changePassword",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      ctx.state.changePassword(signedIn(ctx), text(body, "old_password"), text(body, "new_password"));
      return data(true);
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/getSubscribe",
    handler: (ctx) => {
      const a = signedIn(ctx);
      return data({
        plan_id: a.plan_id || null,
        token: a.token,
        expired_at: a.expired_at,
        u: a.u ?? 0,
        d: a.d ?? 0,
        transfer_enable: a.transfer_enable ?? 0,
        email: a.email,
        reset_day: a.reset_day ?? null,
        next_reset_at: a.next_reset_at ?? null,
        plan: publicPlan(ctx.state.plan(a.plan_id)),
        subscribe_url: `${ctx.origin}/api/v1/client/subscribe?token=${a.token}`,
      });
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/server/fetch",
    handler: (ctx) => {
      signedIn(ctx);
      return data(
        ctx.state.servers.map((s) => ({
          id: s.id,
          name: s.name,
          type: s.type,
          tags: s.tags ?? [],
          is_online: s.is_online ?? 0,
          rate: s.rate ?? "1",
          host: "127.0.0.1",
          port: s.port ?? null,
          last_check_at: Math.floor(Date.now() / 1000),
        })),
      );
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/notice/fetch",
    handler: (ctx) => {
      signedIn(ctx);
      const shown = ctx.state.notices.filter((n) => n.show !== 0);
      return json(200, { data: shown, total: shown.length });
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/stat/getTrafficLog",
    handler: (ctx) => {
      const a = signedIn(ctx);
      return data(a.traffic_log.map((entry) => ({ user_id: a.id, ...entry })));
    },
  },
];
