// What a route handler gets and gives, and the service's answer shapes: {"data": …} for the
// v1 routes with HTTP status codes for refusals, and the envelope form {"status": 1|0,
// "message": …, "data": …} for the v2 passport routes.

import type { IncomingHttpHeaders } from "node:http";
import { str, type Json } from "./fixture";

export { str };
import { ServiceRefusal, type Account, type ServiceState } from "./state";

export interface Reply {
  status: number;
  body: string;
  headers?: Record<string, string>;
}

export interface Context {
  method: string;
  pathname: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  bodyText: string;
  state: ServiceState;
  /** The origin of this service as the client reached it (for links the service hands out). */
  origin: string;
  /** The subscription body of an account, in configuration form. */
  subscription(account: Account): string;
  /** The service's log (standard error of the command, or the caller's sink). */
  log(line: string): void;
}

export type Handler = (ctx: Context) => Reply | Promise<Reply>;

export interface Route {
  method: "GET" | "POST";
  path: string;
  handler: Handler;
}

const jsonType = { "Content-Type": "application/json" };

export function json(status: number, value: unknown, headers: Record<string, string> = {}): Reply {
  return { status, body: JSON.stringify(value), headers: { ...jsonType, ...headers } };
}

export function data(value: unknown, extra: Record<string, unknown> = {}): Reply {
  return json(200, { data: value, ...extra });
}

export function envelope(value: unknown): Reply {
  return json(200, { status: 1, message: "操作成功", data: value });
}

export function refusal(error: ServiceRefusal, enveloped: boolean): Reply {
  return enveloped && error.status === 400
    ? json(200, { status: 0, message: error.message, data: null })
    : json(error.status, { message: error.message });
}

/** The request body as a JSON object; an unreadable one is a 400 refusal. */
export function bodyObject(ctx: Context): Record<string, Json> {
  if (ctx.bodyText.trim() === "") {
    return {};
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(ctx.bodyText);
  } catch {
    throw new ServiceRefusal("请求格式错误");
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new ServiceRefusal("请求格式错误");
  }
  return parsed as Record<string, Json>;
}

export function text(body: Record<string, Json>, key: string): string {
  const value = body[key];
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

export function number(value: Json | string | null | undefined): number {
  const n = typeof value === "string" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : NaN;
}

/** The account whose session the Authorization header names, if any. */
export function sessionOf(ctx: Context): Account | undefined {
  const header: string | undefined = ctx.headers.authorization;
  return ctx.state.session(header);
}

/** The signed-in account of the request; 403 when the Authorization header names no session. */
export function signedIn(ctx: Context): Account {
  const account = sessionOf(ctx);
  if (!account) {
    throw new ServiceRefusal("未登录或登陆已过期", 403);
  }
  return account;
}
