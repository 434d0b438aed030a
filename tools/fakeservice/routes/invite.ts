// Invitations, commission logs (paged) and commission transfer.

import { bodyObject, data, json, number, signedIn, type Route } from "../context";

export const inviteRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v1/user/invite/fetch",
    handler: (ctx) => {
      const a = signedIn(ctx);
      return data({
        codes: a.invite_codes.map((c) => ({ user_id: a.id, ...c })),
        stat: { ...a.invite_stat, commission_rate: ctx.state.fixture.site.commission_rate },
        commission_balance: a.commission_balance,
      });
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/invite/save",
    handler: (ctx) => {
      ctx.state.createInviteCode(signedIn(ctx));
      return data(true);
    },
  },
  {
    method: "GET",
    path: "/api/v1/user/invite/details",
    handler: (ctx) => {
      const a = signedIn(ctx);
      const current = Math.max(1, Math.floor(number(ctx.query.get("current") ?? "1")) || 1);
      const pageSize = Math.min(
        100,
        Math.max(1, Math.floor(number(ctx.query.get("page_size") ?? "10")) || 10),
      );
      const logs = [...a.commission_logs].sort((x, y) => number(y.created_at) - number(x.created_at));
      const page = logs.slice((current - 1) * pageSize, current * pageSize);
      return json(200, { data: page, total: logs.length });
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/transfer",
    handler: (ctx) => {
      ctx.state.transferCommission(signedIn(ctx), number(bodyObject(ctx).transfer_amount));
      return data(true);
    },
  },
];
