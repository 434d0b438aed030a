// The account service's operations: one per endpoint. Each builds its path and body, sends
// them through apiRequest and reads the answer into a record. Screens never parse answers.

import { apiRequest } from "./apiRequest";
import { authHeaders, clientUserAgent, jsonHeaders } from "./headers";
import { webViewPlatform } from "../core/config/platform";
import * as read from "./readers";
import type {
  AppVersion,
  AuthResult,
  BoardLine,
  CheckoutResult,
  CommissionLogPage,
  GuestCommConfig,
  InviteSummary,
  OfficialSite,
  OrderDetail,
  OrderSummary,
  PaymentMethod,
  SubscriptionInfo,
  TicketDetail,
  TicketSummary,
  TrafficLogEntry,
  UserInfo,
  UserNotice,
  UserPlan,
} from "./records";

const q = encodeURIComponent;

async function getJson(
  path: string,
  headers: Record<string, string>,
  envelope: "standard" | "none" = "standard",
) {
  const { body } = await apiRequest(path, { method: "GET", headers, envelope });
  return JSON.parse(body) as unknown;
}

async function postJson(
  path: string,
  headers: Record<string, string>,
  body: Record<string, unknown>,
  envelope: "standard" | "none" = "standard",
) {
  const result = await apiRequest(path, { method: "POST", headers, body: JSON.stringify(body), envelope });
  return result.body;
}

export async function fetchGuestCommConfig(): Promise<GuestCommConfig> {
  return read.readGuestCommConfig(await getJson("/api/v1/guest/comm/config", jsonHeaders()));
}

export async function fetchOfficialSite(): Promise<OfficialSite> {
  return read.readOfficialSite(await getJson("/api/v1/guest/comm/official-site", jsonHeaders()));
}

export async function sendEmailVerify(email: string): Promise<void> {
  await postJson("/api/v2/passport/comm/sendEmailVerify", jsonHeaders(), { email });
}

export async function register(
  email: string,
  password: string,
  emailCode: string,
  inviteCode: string,
): Promise<AuthResult> {
  const body: Record<string, unknown> = { email, password, email_code: emailCode };
  if (inviteCode.trim() !== "") {
    body.invite_code = inviteCode.trim();
  }
  return read.readAuthResult(
    JSON.parse(await postJson("/api/v2/passport/auth/register", jsonHeaders(), body)),
  );
}

export async function login(email: string, password: string): Promise<AuthResult> {
  const body = await postJson("/api/v2/passport/auth/login", jsonHeaders(), { email, password });
  return read.readAuthResult(JSON.parse(body));
}

export async function getUserInfo(auth: string): Promise<UserInfo> {
  return read.readUserInfo(await getJson("/api/v2/user/info", authHeaders(auth)));
}

/** Whether the session belongs to an administrator; a blank auth data gives false without a request. */
export async function isAdminLoggedIn(auth: string): Promise<boolean> {
  if (auth.trim() === "") {
    return false;
  }
  return read.readIsAdminLoggedIn(await getJson("/api/v1/user/checkLogin", authHeaders(auth)));
}

export async function changePassword(auth: string, oldPassword: string, newPassword: string): Promise<void> {
  await postJson("/api/v1/user/changePassword", authHeaders(auth), {
    old_password: oldPassword,
    new_password: newPassword,
  });
}

export async function getSubscribe(auth: string): Promise<SubscriptionInfo> {
  return read.readSubscription(await getJson("/api/v1/user/getSubscribe", authHeaders(auth)), Date.now());
}

export async function fetchUserNotices(auth: string): Promise<UserNotice[]> {
  return read.readNotices(await getJson("/api/v1/user/notice/fetch?current=1", authHeaders(auth), "none"));
}

export async function fetchTrafficLog(auth: string): Promise<TrafficLogEntry[]> {
  return read.readTrafficLog(await getJson("/api/v1/user/stat/getTrafficLog", authHeaders(auth)));
}

export async function fetchUserOrders(auth: string, status?: number): Promise<OrderSummary[]> {
  const query = status === undefined ? "" : `?status=${q(String(status))}`;
  return read.readOrders(await getJson(`/api/v1/user/order/fetch${query}`, authHeaders(auth)));
}

/** The first pending order with a trade number, or null. */
export async function fetchFirstPendingOrder(auth: string): Promise<OrderSummary | null> {
  const orders = await fetchUserOrders(auth, 0);
  return orders.find((order) => order.tradeNo.trim() !== "") ?? null;
}

export async function fetchUserPlans(auth: string): Promise<UserPlan[]> {
  return read.readPlans(await getJson("/api/v1/user/plan/fetch", authHeaders(auth)));
}

export async function fetchInvite(auth: string): Promise<InviteSummary> {
  return read.readInvite(await getJson("/api/v1/user/invite/fetch", authHeaders(auth)));
}

export async function createInviteCode(auth: string): Promise<void> {
  await apiRequest("/api/v1/user/invite/save", { method: "GET", headers: authHeaders(auth) });
}

export async function fetchInviteCommissionLogs(
  auth: string,
  page: number,
  pageSize: number,
): Promise<CommissionLogPage> {
  const path = `/api/v1/user/invite/details?current=${q(String(page))}&page_size=${q(String(pageSize))}`;
  return read.readCommissionLogs(await getJson(path, authHeaders(auth), "none"));
}

export async function transferCommission(auth: string, amountCents: number): Promise<void> {
  await postJson("/api/v1/user/transfer", authHeaders(auth), { transfer_amount: amountCents });
}

export async function fetchUserServers(auth: string): Promise<BoardLine[]> {
  return read.readServers(await getJson("/api/v1/user/server/fetch", authHeaders(auth)));
}

export async function fetchUserTickets(auth: string): Promise<TicketSummary[]> {
  return read.readTickets(await getJson("/api/v1/user/ticket/fetch", authHeaders(auth)));
}

export async function createTicket(auth: string, subject: string, message: string, level = 1): Promise<void> {
  await postJson("/api/v1/user/ticket/save", authHeaders(auth), { subject, message, level });
}

export async function fetchUserTicketDetail(auth: string, id: number): Promise<TicketDetail> {
  return read.readTicketDetail(
    await getJson(`/api/v1/user/ticket/fetch?id=${q(String(id))}`, authHeaders(auth)),
  );
}

export async function replyTicket(auth: string, id: number, message: string): Promise<void> {
  await postJson("/api/v1/user/ticket/reply", authHeaders(auth), { id, message });
}

export async function closeTicket(auth: string, id: number): Promise<void> {
  await postJson("/api/v1/user/ticket/close", authHeaders(auth), { id });
}

/** The subscription body as the service sends it (configuration or share-URI form). */
export async function fetchClientSubscribe(clientToken: string): Promise<string> {
  const { body } = await apiRequest(`/api/v1/client/subscribe?token=${q(clientToken)}&flag=sing-box`, {
    method: "GET",
    headers: { Accept: "*/*", "User-Agent": clientUserAgent() },
    envelope: "none",
  });
  return body;
}

export async function fetchAppVersion(clientToken: string): Promise<AppVersion> {
  const answer = await getJson(`/api/v1/client/app/getVersion?token=${q(clientToken)}`, jsonHeaders());
  return read.readAppVersion(answer, webViewPlatform() === "macos");
}

/** Places an order; gives its trade number. */
export async function createOrder(auth: string, planId: number, period: string): Promise<string> {
  const body = await postJson("/api/v1/user/order/save", authHeaders(auth), { plan_id: planId, period });
  return read.readTradeNo(JSON.parse(body));
}

export async function fetchOrderDetail(auth: string, tradeNo: string): Promise<OrderDetail> {
  return read.readOrderDetail(
    await getJson(`/api/v1/user/order/detail?trade_no=${q(tradeNo)}`, authHeaders(auth)),
  );
}

export async function fetchPaymentMethods(auth: string): Promise<PaymentMethod[]> {
  return read.readPaymentMethods(await getJson("/api/v1/user/order/getPaymentMethod", authHeaders(auth)));
}

export async function checkoutOrder(
  auth: string,
  tradeNo: string,
  methodId: number,
): Promise<CheckoutResult> {
  const body = await postJson(
    "/api/v1/user/order/checkout",
    authHeaders(auth),
    { trade_no: tradeNo, method: methodId },
    "none",
  );
  return read.readCheckout(JSON.parse(body));
}

export async function checkOrderStatus(auth: string, tradeNo: string): Promise<number> {
  return read.readOrderStatus(
    await getJson(`/api/v1/user/order/check?trade_no=${q(tradeNo)}`, authHeaders(auth)),
  );
}

export async function cancelOrder(auth: string, tradeNo: string): Promise<void> {
  await postJson("/api/v1/user/order/cancel", authHeaders(auth), { trade_no: tradeNo });
}
