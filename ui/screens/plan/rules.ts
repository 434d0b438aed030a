// The plan screen's rules: description lines, the selected tab, which period a purchase starts
// with, whether it changes the current subscription, and what a renewal request leads to.
import type { OrderDetail, OrderSummary, SubscriptionInfo, UserPlan } from "../../account";
import {
  periodLabel,
  planListPeriods,
  planPrice,
  resetPeriodKey,
  resolvePeriod,
  type PeriodRow,
} from "../../components/payment/periods";
import { yuanOneDecimal } from "../../components/payment/priceFormat";
import { currentPeriod } from "../../components/payment/currentPeriod";

const entities: Record<string, string> = {
  "&nbsp;": " ",
  "&amp;": "&",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&#39;": "'",
};

// A bullet at the start of a line: a symbol, or a number with ".", ")" or "、" (a decimal
// number such as "1.5 GB" is text, not a bullet).
const leadingBullet = /^(?:[•·+*-]|\d+(?:\.(?!\d)|[)、]))\s*/;

/** The plan's description as lines: tags and entities resolved, bullets and empty lines gone. */
export function descriptionLines(content: string): string[] {
  const text = content
    .replace(/<br\b[^>]*>/gi, "\n")
    .replace(/<\/(?:li|p|div)\s*>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    // One pass, so "&amp;lt;" stays "&lt;".
    .replace(/&(?:nbsp|amp|lt|gt|quot|#39);/g, (entity) => entities[entity] ?? entity);
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim().replace(leadingBullet, "").trim())
    .filter((line) => line !== "");
}

/** The tab that stays selected when the plan list changes: the same one, else the first, else none. */
export function keptPeriod(selected: string | null, periods: readonly PeriodRow[]): string | null {
  if (selected !== null && periods.some((row) => row.key === selected)) {
    return selected;
  }
  return periods[0]?.key ?? null;
}

/** The first period of a plan list, the tab selected when the screen opens. */
export function firstListPeriod(plans: readonly UserPlan[]): string | null {
  return planListPeriods(plans)[0]?.key ?? null;
}

/**
 * The period a purchase sheet opens with: the resolution of a wanted key; else the selected tab
 * when the plan offers it, else the plan's first period. Null: nothing opens.
 */
export function openingPeriod(
  plan: UserPlan,
  wanted: string | null,
  selectedTab: string | null,
): string | null {
  if (wanted !== null) {
    return resolvePeriod(plan, wanted);
  }
  if (selectedTab !== null && planPrice(plan, selectedTab) > 0) {
    return selectedTab;
  }
  return resolvePeriod(plan, null);
}

/** Whether buying this plan and period overwrites the active subscription. */
export function changesSubscription(
  purchase: { planId: number; period: string },
  subscription: Pick<SubscriptionInfo, "isActive" | "planId">,
  orders: readonly OrderSummary[],
): boolean {
  if (purchase.period === resetPeriodKey || !subscription.isActive || !(subscription.planId > 0)) {
    return false;
  }
  if (purchase.planId !== subscription.planId) {
    return true;
  }
  const current = currentPeriod(orders, subscription.planId);
  return current === null || current !== purchase.period;
}

/** A purchase asked for from another screen through the navigation state. */
export interface RenewRequest {
  planId: number;
  periodKey: string | null;
}

/** Reads `renew` from a navigation state; null when absent or malformed. */
export function renewOf(state: unknown): RenewRequest | null {
  const renew = (state as { renew?: unknown } | null)?.renew;
  if (typeof renew !== "object" || renew === null) {
    return null;
  }
  const { planId, periodKey } = renew as { planId?: unknown; periodKey?: unknown };
  const id = typeof planId === "string" ? Number(planId) : planId;
  if (typeof id !== "number" || !Number.isFinite(id)) {
    return null;
  }
  return { planId: id, periodKey: typeof periodKey === "string" && periodKey !== "" ? periodKey : null };
}

export type RenewAction =
  | { kind: "profile" }
  | { kind: "home" }
  | { kind: "reset"; plan: UserPlan }
  | { kind: "purchase"; plan: UserPlan; period: string };

/** What a renewal request does once the plan list is there. */
export function renewAction(plans: readonly UserPlan[], request: RenewRequest): RenewAction {
  const plan = plans.find((p) => p.id === request.planId);
  if (!plan) {
    return { kind: "profile" };
  }
  if (request.periodKey === resetPeriodKey) {
    return planPrice(plan, resetPeriodKey) > 0 ? { kind: "reset", plan } : { kind: "home" };
  }
  const period = resolvePeriod(plan, request.periodKey);
  return period === null ? { kind: "profile" } : { kind: "purchase", plan, period };
}

/** The text of a plan card's button for the selected tab, or null when no tab is selected. */
export function subscribeButtonText(plan: UserPlan, selectedTab: string | null): string | null {
  if (selectedTab === null) {
    return null;
  }
  const price = planPrice(plan, selectedTab);
  if (price <= 0) {
    return "此套餐不提供已选的周期";
  }
  return `立即订阅 ¥${yuanOneDecimal(price)} (${periodLabel(selectedTab)})`;
}

/** A plan name with runs of white space made one space. */
export function collapsedName(name: string): string {
  return name.replace(/\s+/g, " ").trim();
}

/** The order detail with the plan's price and name where the service left them out. */
export function detailWithPlanDefaults(detail: OrderDetail, plan: UserPlan, period: string): OrderDetail {
  const price = planPrice(plan, period);
  return {
    ...detail,
    listPriceCents: detail.listPriceCents <= 0 && price > 0 ? price : detail.listPriceCents,
    planName: detail.planName === "" ? plan.name : detail.planName,
  };
}
