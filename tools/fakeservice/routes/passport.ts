// Guest settings, e-mail codes, registration and sign-in.

import { bodyObject, data, envelope, text, type Route } from "../context";

export const passportRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v1/guest/comm/config",
    handler: (ctx) => data(ctx.state.fixture.site.guest_config),
  },
  {
    method: "GET",
    path: "/api/v1/guest/comm/official-site",
    handler: (ctx) => data(ctx.state.fixture.site.official_site),
  },
  {
    method: "POST",
    path: "/api/v2/passport/comm/sendEmailVerify",
    handler: (ctx) => {
      const email = text(bodyObject(ctx), "email");
      const code = ctx.state.issueEmailCode(email);
      // Nothing is mailed: the code is in the log and on the front page.
      ctx.log(`e-mail code for ${email.trim().toLowerCase()}: ${code}`);
      return envelope(true);
    },
  },
  {
    method: "POST",
    path: "/api/v2/passport/auth/register",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      const invite = "invite_code" in body ? text(body, "invite_code") : undefined;
      return envelope(
        ctx.state.register(text(body, "email"), text(body, "password"), text(body, "email_code"), invite),
      );
    },
  },
  {
    method: "POST",
    path: "/api/v2/passport/auth/login",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      return envelope(ctx.state.login(text(body, "email"), text(body, "password")));
    },
  },
];
