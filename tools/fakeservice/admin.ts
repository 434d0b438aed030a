// The admin routes under "/__admin/": fault switches, mirror files, the request log and
// state changes that the service would otherwise make on its own (payments, staff replies).
// They are never subject to faults and never recorded.

import { bodyObject, json, number, text, type Context, type Reply } from "./context";
import { validateFault, type FaultTable } from "./faults";
import type { MirrorTable } from "./mirrors";
import { ServiceRefusal, type ServiceState } from "./state";

/** One request as the service received it. */
export interface RecordedRequest {
  method: string;
  /** Path with query. */
  path: string;
  pathname: string;
  headers: Record<string, string>;
  body: string;
  /** The listen address that the connection arrived on. */
  localAddress: string;
  localPort: number;
  tls: boolean;
}

export interface ServiceControls {
  state: ServiceState;
  faults: FaultTable;
  mirrors: MirrorTable;
  requests: RecordedRequest[];
  info(): Record<string, unknown>;
  reset(): void;
}

export function handleAdmin(ctx: Context, controls: ServiceControls): Reply {
  const route = `${ctx.method} ${ctx.pathname}`;
  switch (route) {
    case "GET /__admin/health":
      return json(200, { ok: true, ...controls.info() });
    case "GET /__admin/faults":
      return json(200, controls.faults.list());
    case "POST /__admin/faults": {
      const body = bodyObject(ctx);
      const routeKey = text(body, "route");
      if (routeKey === "") {
        throw new ServiceRefusal('"route" is required (a path such as "/api/v1/user/info", or "*")');
      }
      try {
        controls.faults.set(routeKey, validateFault(body.fault));
      } catch (error) {
        throw new ServiceRefusal((error as Error).message);
      }
      return json(200, { ok: true });
    }
    case "DELETE /__admin/faults": {
      const routeKey = ctx.query.get("route");
      controls.faults.clear(routeKey ?? undefined);
      return json(200, { ok: true });
    }
    case "GET /__admin/requests":
      return json(200, controls.requests);
    case "DELETE /__admin/requests":
      controls.requests.length = 0;
      return json(200, { ok: true });
    case "PUT /__admin/mirrors": {
      const body = bodyObject(ctx);
      const path = text(body, "path");
      if (!path.startsWith("/")) {
        throw new ServiceRefusal('"path" must start with "/"');
      }
      const status = body.status === undefined ? 200 : number(body.status);
      if (!Number.isInteger(status) || status < 100 || status > 599) {
        throw new ServiceRefusal('"status" must be an HTTP status');
      }
      if (typeof body.body !== "string") {
        throw new ServiceRefusal('"body" must be the raw file text');
      }
      controls.mirrors.set(path, { status, body: body.body });
      return json(200, { ok: true });
    }
    case "POST /__admin/reset":
      controls.reset();
      return json(200, { ok: true });
    case "POST /__admin/orders/status": {
      const body = bodyObject(ctx);
      controls.state.setOrderStatus(text(body, "trade_no"), number(body.status));
      return json(200, { ok: true });
    }
    case "POST /__admin/tickets/reply": {
      const body = bodyObject(ctx);
      const ticket = controls.state.findTicket(number(body.id));
      if (!ticket) {
        throw new ServiceRefusal("工单不存在", 404);
      }
      controls.state.addTicketMessage(ticket, text(body, "message"), false);
      return json(200, { ok: true });
    }
    case "GET /__admin/email-codes":
      return json(200, Object.fromEntries(controls.state.issuedCodes));
    default:
      return json(404, { message: `no admin route ${route}` });
  }
}
