// Calls made with the client token: the subscription body and the app version.

import { data, json, str, type Route } from "../context";
import { ServiceRefusal } from "../state";

export const clientRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v1/client/subscribe",
    handler: (ctx) => {
      const account = ctx.state.accountByToken(ctx.query.get("token") ?? "");
      if (!account) {
        throw new ServiceRefusal("token is error", 403);
      }
      return {
        status: 200,
        body: ctx.subscription(account),
        headers: {
          "Content-Type": "text/plain; charset=utf-8",
          "Subscription-Userinfo": `upload=${str(account.u ?? 0)}; download=${str(account.d ?? 0)}; total=${str(account.transfer_enable ?? 0)}; expire=${str(account.expired_at ?? 0)}`,
        },
      };
    },
  },
  {
    method: "GET",
    path: "/api/v1/client/app/getVersion",
    handler: (ctx) => {
      if (!ctx.state.accountByToken(ctx.query.get("token") ?? "")) {
        return json(403, { message: "token is error" });
      }
      return data(ctx.state.fixture.site.app_version);
    },
  },
];
