// Support tickets: list, detail with messages, open, reply, close.

import { bodyObject, data, number, signedIn, text, type Route } from "../context";
import type { Row } from "../fixture";

function summary(ticket: Row): Row {
  const { message: _messages, ...rest } = ticket;
  return rest;
}

export const ticketRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/v1/user/ticket/fetch",
    handler: (ctx) => {
      const a = signedIn(ctx);
      const id = ctx.query.get("id");
      if (id !== null) {
        const ticket = ctx.state.ticket(a, number(id));
        const messages = Array.isArray(ticket.message) ? ticket.message : [];
        return data({
          ...ticket,
          message: messages.map((m) => ({ ticket_id: ticket.id ?? null, ...(m as Row) })),
        });
      }
      return data(
        a.tickets
          .map(summary)
          .sort((x, y) => number(y.updated_at) - number(x.updated_at) || number(y.id) - number(x.id)),
      );
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/ticket/save",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      const level = Number.isFinite(number(body.level)) ? number(body.level) : 1;
      ctx.state.createTicket(signedIn(ctx), text(body, "subject"), text(body, "message"), level);
      return data(true);
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/ticket/reply",
    handler: (ctx) => {
      const body = bodyObject(ctx);
      const ticket = ctx.state.ticket(signedIn(ctx), number(body.id));
      ctx.state.addTicketMessage(ticket, text(body, "message"), true);
      return data(true);
    },
  },
  {
    method: "POST",
    path: "/api/v1/user/ticket/close",
    handler: (ctx) => {
      ctx.state.closeTicket(ctx.state.ticket(signedIn(ctx), number(bodyObject(ctx).id)));
      return data(true);
    },
  },
];
