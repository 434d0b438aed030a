// Rules of the profile tab and the account settings screen: error texts, the account's names and
// avatar letter, the subscription's states and badges, menu labels, and password validation.
import { PassportApiError, type OrderSummary, type SubscriptionInfo, type UserPlan } from "../../account";
import { periodTable, planPrice } from "../../components/payment/periods";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";
import { isReadableMessage } from "../../services/errorText";

export const userInfoFallback = "无法取得用户信息";
export const subscriptionFallback = "无法取得订阅信息";
export const noAccountText = "未取得账号";

/**
 * The error text of the profile tab: the service's own message, or the fallback for anything
 * that is not a service error, an empty message, a bare "HTTP 500", a transport failure, or any
 * other text not meant for the user (a relay text, an address, technical English).
 */
export function profileErrorText(error: unknown, fallback: string): string {
  if (!(error instanceof PassportApiError)) {
    return fallback;
  }
  const message = error.message.trim();
  if (
    message === "" ||
    /^HTTP \d+$/.test(message) ||
    /request failed|failed to fetch|network/i.test(message) ||
    !isReadableMessage(message)
  ) {
    return fallback;
  }
  return message;
}

/** The part of the e-mail before "@", or "未取得账号" without an e-mail. */
export function displayNameOf(email: string): string {
  const address = email.trim();
  if (address === "") {
    return noAccountText;
  }
  const local = address.split("@")[0] ?? "";
  return local === "" ? address : local;
}

/** The e-mail as shown, or "未取得账号". */
export function emailText(email: string): string {
  return email.trim() || noAccountText;
}

/** The first character of the e-mail in upper case when it is a letter or digit of any script, else "M". */
export function avatarLetter(email: string): string {
  const first = Array.from(email.trim())[0] ?? "";
  return /^[\p{L}\p{N}]$/u.test(first) ? first.toUpperCase() : "M";
}

/** "CN¥ " and yuan with two decimals. */
export function cnyText(cents: number): string {
  return `CN¥ ${yuanTwoDecimals(cents)}`;
}

type PlanFields = Pick<SubscriptionInfo, "planId" | "planName">;

/** A trial plan: its name contains "试用" (or the traditional "試用"). */
export function isTrialPlan(planName: string): boolean {
  return planName.includes("试用") || planName.includes("試用");
}

/** A real (non-trial) plan is on the account. */
export function hasPaidPlan(sub: PlanFields): boolean {
  return sub.planId > 0 && !isTrialPlan(sub.planName);
}

export function isSubscribed(sub: PlanFields & Pick<SubscriptionInfo, "isActive">): boolean {
  return hasPaidPlan(sub) && sub.isActive;
}

export function isExpired(sub: Pick<SubscriptionInfo, "expireDateLabel" | "isActive">): boolean {
  return sub.expireDateLabel !== "" && !sub.isActive;
}

/** Renewable: a real plan that the plan list still sells for at least one period of the table. */
export function isRenewable(sub: PlanFields, plans: readonly Pick<UserPlan, "id" | "prices">[]): boolean {
  if (!hasPaidPlan(sub)) {
    return false;
  }
  const plan = plans.find((p) => p.id === sub.planId);
  return plan !== undefined && periodTable.some((row) => planPrice(plan, row.key) > 0);
}

/** The expiry row: the date, "（已过期）" after it when expired, or "—" without a date. */
export function expiryText(sub: Pick<SubscriptionInfo, "expireDateLabel" | "isActive">): string {
  if (sub.expireDateLabel === "") {
    return "—";
  }
  return isExpired(sub) ? `${sub.expireDateLabel}（已过期）` : sub.expireDateLabel;
}

export function pendingOrderCount(orders: readonly Pick<OrderSummary, "status">[]): number {
  return orders.filter((o) => o.status === 0).length;
}

export const ordersBadgeText = (count: number) => `有 ${count} 个订单待支付`;
export const ticketsBadgeText = (count: number) => `有 ${count} 个工单待查看客服回复`;

/** A menu row's accessible label: its title, plus "，" and the badge text when the count is above 0. */
export function menuRowLabel(title: string, count: number, badgeText?: (count: number) => string): string {
  return count > 0 && badgeText ? `${title}，${badgeText(count)}` : title;
}

export type PasswordField = "currentPassword" | "newPassword" | "confirmPassword";
export type PasswordValues = Record<PasswordField, string>;
export type PasswordErrors = Partial<Record<PasswordField, string>>;

export const passwordMinLength = 8;

/** The errors of a password change; passwords are taken as typed, never trimmed. */
export function validatePasswordChange(v: PasswordValues): PasswordErrors {
  const errors: PasswordErrors = {};
  if (v.currentPassword === "") {
    errors.currentPassword = "请输入目前密码";
  }
  if (v.newPassword === "") {
    errors.newPassword = "请输入新密码";
  } else if (Array.from(v.newPassword).length < passwordMinLength) {
    errors.newPassword = "新密码至少需要 8 个字符";
  } else if (v.newPassword === v.currentPassword) {
    errors.newPassword = "新密码不能与目前密码相同";
  }
  if (v.confirmPassword !== v.newPassword) {
    errors.confirmPassword = "两次输入的新密码不一致";
  }
  return errors;
}

/** The errors after a field is edited: its own goes, and editing the new password clears the confirmation's. */
export function errorsAfterEdit(errors: PasswordErrors, field: PasswordField): PasswordErrors {
  const next = { ...errors };
  delete next[field];
  if (field === "newPassword") {
    delete next.confirmPassword;
  }
  return next;
}
