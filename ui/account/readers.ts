// How each answer of the account service is read into its record. Pure functions of the
// parsed answer; the few missing fields that count as errors throw a PassportApiError.

import { PassportApiError } from "./errors";
import {
  arrayOnly,
  asList,
  asNumber,
  asObject,
  asText,
  asTime,
  firstText,
  flag,
  flagOf,
  payloadOf,
  positive,
  priceMap,
  resetPriceCents,
  stringList,
  stripHtml,
  trimmed,
  type JsonObject,
} from "./lenient";
import type {
  AppVersion,
  AuthResult,
  BoardLine,
  CheckoutResult,
  CommissionLogItem,
  CommissionLogPage,
  GuestCommConfig,
  InviteSummary,
  OfficialSite,
  OrderDetail,
  OrderSummary,
  PaymentMethod,
  SubscriptionInfo,
  TicketDetail,
  TicketMessage,
  TicketSummary,
  TrafficLogEntry,
  UserInfo,
  UserNotice,
  UserPlan,
} from "./records";

const empty: JsonObject = Object.freeze({});

function objectOr(value: unknown): JsonObject {
  return asObject(value) ?? empty;
}

function payload(answer: unknown): JsonObject {
  return objectOr(payloadOf(answer));
}

function dataOf(answer: unknown): unknown {
  return objectOr(answer).data;
}

export function readAuthResult(answer: unknown): AuthResult {
  const p = payload(answer);
  const authData = asText(p.auth_data);
  if (authData.trim() === "") {
    throw new PassportApiError("missing auth_data");
  }
  return { token: asText(p.token), authData };
}

export function readUserInfo(answer: unknown): UserInfo {
  const p = payload(answer);
  return {
    email: asText(p.email),
    balanceCents: asNumber(p.balance),
    commissionBalanceCents: asNumber(p.commission_balance),
  };
}

export function readIsAdminLoggedIn(answer: unknown): boolean {
  const p = payload(answer);
  return flag(p.is_login) && flag(p.is_admin);
}

export function readGuestCommConfig(answer: unknown): GuestCommConfig {
  return { emailWhitelistSuffix: stringList(payload(answer).email_whitelist_suffix) };
}

export function readOfficialSite(answer: unknown): OfficialSite {
  const p = payload(answer);
  const url = trimmed(p.url);
  const officialUrl = trimmed(p.official_url) || url;
  if (officialUrl === "") {
    throw new PassportApiError("missing official site url");
  }
  return { product: trimmed(p.product), name: trimmed(p.name), url, officialUrl };
}

export function readAppVersion(answer: unknown, onMac: boolean): AppVersion {
  const p = payload(answer);
  return onMac
    ? {
        version: firstText(p.macos_version, p.version),
        downloadUrl: firstText(p.macos_download_url, p.download_url),
      }
    : {
        version: firstText(p.windows_version, p.version),
        downloadUrl: firstText(p.windows_download_url, p.download_url),
      };
}

function utcDateLabel(millis: number): string {
  const date = new Date(millis);
  if (Number.isNaN(date.getTime())) {
    return "";
  }
  const year = String(date.getUTCFullYear()).padStart(4, "0");
  const month = String(date.getUTCMonth() + 1).padStart(2, "0");
  const day = String(date.getUTCDate()).padStart(2, "0");
  return `${year}-${month}-${day}`;
}

function nextResetMillis(value: unknown): number {
  if (typeof value === "number") {
    return asTime(value);
  }
  if (typeof value === "string") {
    const n = Number(value.trim());
    return value.trim() !== "" && Number.isFinite(n) && n > 0 ? asTime(n) : 0;
  }
  return 0;
}

export function readSubscription(answer: unknown, nowMillis: number): SubscriptionInfo {
  const p = payload(answer);
  const plan = asObject(p.plan);
  const expiry = asTime(p.expired_at);
  return {
    uploadBytes: asNumber(p.u),
    downloadBytes: asNumber(p.d),
    transferEnableBytes: asNumber(p.transfer_enable),
    resetDay: asNumber(p.reset_day),
    nextResetAtMillis: nextResetMillis(p.next_reset_at),
    planId: asNumber(plan?.id ?? p.plan_id),
    planName: firstText(plan?.name, p.plan_name),
    planDescription: plan ? stripHtml(plan.content) : "",
    expireDateLabel: expiry > 0 ? utcDateLabel(expiry) : "",
    isActive: expiry > nowMillis,
    resetPriceCents: plan ? resetPriceCents(plan) : 0,
  };
}

export function readServers(answer: unknown): BoardLine[] {
  return arrayOnly(dataOf(answer)).map((entry) => {
    const e = objectOr(entry);
    const rate = asNumber(e.rate, 1);
    return {
      id: asNumber(e.id),
      name: trimmed(e.name),
      type: trimmed(e.type),
      tags: stringList(e.tags),
      isOnline: flag(e.is_online),
      rate: rate > 0 ? rate : 1,
    };
  });
}

export function readNotices(answer: unknown): UserNotice[] {
  return arrayOnly(dataOf(answer))
    .map((entry) => {
      const e = objectOr(entry);
      return { id: asNumber(e.id), title: stripHtml(e.title), content: stripHtml(e.content) };
    })
    .filter((notice) => notice.title !== "" || notice.content !== "");
}

export function readTrafficLog(answer: unknown): TrafficLogEntry[] {
  return arrayOnly(dataOf(answer)).map((entry) => {
    const e = objectOr(entry);
    return {
      uploadBytes: asNumber(e.u),
      downloadBytes: asNumber(e.d),
      recordAtSec: asNumber(e.record_at),
      serverRate: asNumber(e.server_rate, 1),
    };
  });
}

export function readOrders(answer: unknown): OrderSummary[] {
  return asList(dataOf(answer)).map((entry) => {
    const e = objectOr(entry);
    return {
      tradeNo: asText(e.trade_no),
      planId: asNumber(e.plan_id),
      period: asText(e.period),
      status: asNumber(e.status),
      createdAtMillis: asTime(e.created_at),
      planName: firstText(asObject(e.plan)?.name, e.plan_name),
      totalAmountCents: asNumber(e.total_amount),
    };
  });
}

export function readPlans(answer: unknown): UserPlan[] {
  return asList(dataOf(answer)).map((entry) => {
    const e = objectOr(entry);
    return {
      id: asNumber(e.id),
      name: asText(e.name),
      content: stripHtml(e.content),
      contentHtml: asText(e.content),
      tags: stringList(e.tags),
      prices: priceMap(e),
    };
  });
}

export function readTradeNo(answer: unknown): string {
  const data = dataOf(answer);
  const tradeNo = typeof data === "string" ? data.trim() : trimmed(asObject(data)?.trade_no);
  if (tradeNo === "") {
    throw new PassportApiError("missing trade_no");
  }
  return tradeNo;
}

export function readOrderDetail(answer: unknown): OrderDetail {
  const data = asObject(dataOf(answer));
  if (!data) {
    throw new PassportApiError("missing order detail");
  }
  const tradeNo = trimmed(data.trade_no);
  if (tradeNo === "") {
    throw new PassportApiError("missing trade_no");
  }
  const period = trimmed(data.period);
  const plan = asObject(data.plan);
  return {
    tradeNo,
    period,
    planName: trimmed(plan?.name),
    listPriceCents: plan && period !== "" ? positive(plan[period]) : 0,
    surplusAmountCents: positive(data.surplus_amount),
    balanceAmountCents: positive(data.balance_amount),
    discountAmountCents: positive(data.discount_amount),
    totalAmountCents: positive(data.total_amount),
    status: asNumber(data.status),
    createdAtMillis: asTime(data.created_at),
    transferEnableBytes: asNumber(plan?.transfer_enable),
  };
}

export function readPaymentMethods(answer: unknown): PaymentMethod[] {
  return arrayOnly(dataOf(answer)).map((entry) => {
    const e = objectOr(entry);
    return {
      id: asNumber(e.id),
      name: asText(e.name),
      payment: asText(e.payment),
      icon: asText(e.icon),
      handlingFeeFixed: asNumber(e.handling_fee_fixed),
      handlingFeePercent: asNumber(e.handling_fee_percent),
    };
  });
}

export function readCheckout(answer: unknown): CheckoutResult {
  const top = objectOr(answer);
  return { type: asNumber(top.type), data: asText(top.data) };
}

export function readOrderStatus(answer: unknown): number {
  return asNumber(objectOr(answer).data);
}

export function readInvite(answer: unknown): InviteSummary {
  const p = asObject(dataOf(answer)) ?? empty;
  const stat = asObject(p.stat) ?? empty;
  return {
    codes: arrayOnly(p.codes).map((entry) => {
      const e = objectOr(entry);
      return { code: asText(e.code), status: asNumber(e.status) };
    }),
    registeredCount: asNumber(stat.register_count ?? p.register_count),
    totalCommissionCents: asNumber(stat.total_commission),
    pendingCommissionCents: asNumber(stat.pending_commission),
    commissionRatePercent: asNumber(stat.commission_rate),
    availableCommissionCents: asNumber(p.commission_balance),
  };
}

export function readCommissionLogs(answer: unknown): CommissionLogPage {
  const entries = arrayOnly(dataOf(answer));
  const items: CommissionLogItem[] = [];
  for (const entry of entries) {
    const e = objectOr(entry);
    const amountCents = positive(e.get_amount) || positive(e.commission_amount);
    if (amountCents === 0) {
      continue;
    }
    items.push({
      inviteeEmail: firstText(asObject(e.user)?.email, e.email),
      amountCents,
      status: asNumber(e.status),
      createdAtMillis: asTime(e.created_at),
      typeLabel: firstText(e.order_type, e.remark),
    });
  }
  return { items, total: asNumber(objectOr(answer).total, entries.length) };
}

function readTicketSummary(e: JsonObject): TicketSummary {
  const createdAtMillis = asTime(e.created_at);
  return {
    id: asNumber(e.id),
    subject: trimmed(e.subject),
    level: asNumber(e.level, 1),
    status: asNumber(e.status),
    replyStatus: asNumber(e.reply_status),
    createdAtMillis,
    updatedAtMillis: asTime(e.updated_at) || createdAtMillis,
  };
}

export function readTickets(answer: unknown): TicketSummary[] {
  return asList(dataOf(answer)).map((entry) => readTicketSummary(objectOr(entry)));
}

export function readTicketDetail(answer: unknown): TicketDetail {
  const data = asObject(dataOf(answer));
  if (!data) {
    throw new PassportApiError("missing ticket detail");
  }
  const messages: TicketMessage[] = asList(data.message).map((entry) => {
    const e = objectOr(entry);
    return {
      id: asNumber(e.id),
      message: trimmed(e.message),
      isMe: flagOf(e, "is_me", "is_from_user"),
      createdAtMillis: asTime(e.created_at),
    };
  });
  // Array sort is stable: messages with equal times keep the service's order.
  messages.sort((a, b) => a.createdAtMillis - b.createdAtMillis);
  return { ...readTicketSummary(data), messages };
}
