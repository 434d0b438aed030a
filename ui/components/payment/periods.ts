// The periods a plan is sold for: the table in display order, their labels, and which of them a
// plan or a list of plans offers.
import type { UserPlan } from "../../account";

export interface PeriodRow {
  /** The plan's price field that names the period. */
  key: string;
  /** Shown on tabs, radio items and buttons. */
  label: string;
  months: number;
}

export const periodTable: readonly PeriodRow[] = [
  { key: "three_year_price", label: "3年", months: 36 },
  { key: "two_year_price", label: "2年", months: 24 },
  { key: "year_price", label: "1年", months: 12 },
  { key: "half_year_price", label: "6个月", months: 6 },
  { key: "quarter_price", label: "3个月", months: 3 },
  { key: "month_price", label: "1个月", months: 1 },
];

/** The one-off traffic reset; not a row of the table. */
export const resetPeriodKey = "reset_price";
export const resetPeriodLabel = "重置流量";

export function periodRow(key: string): PeriodRow | undefined {
  return periodTable.find((row) => row.key === key);
}

/** The label of a period key: the table's, "重置流量" for the reset, else the key itself. */
export function periodLabel(key: string): string {
  if (key === resetPeriodKey) {
    return resetPeriodLabel;
  }
  return periodRow(key)?.label ?? key;
}

/** The plan's price for a period in cents, or 0 when it has none. */
export function planPrice(plan: Pick<UserPlan, "prices">, key: string): number {
  const price = plan.prices[key];
  return typeof price === "number" && Number.isFinite(price) && price > 0 ? price : 0;
}

/** The rows of the table that the plan has a positive price for, in table order. */
export function planPeriods(plan: Pick<UserPlan, "prices">): PeriodRow[] {
  return periodTable.filter((row) => planPrice(plan, row.key) > 0);
}

/** The rows that any plan of the list offers, in table order (the reset never is one). */
export function planListPeriods(plans: readonly Pick<UserPlan, "prices">[]): PeriodRow[] {
  return periodTable.filter((row) => plans.some((plan) => planPrice(plan, row.key) > 0));
}

/**
 * The period to sell a plan for when `wanted` is asked for: the reset only when the plan has a
 * reset price; otherwise the wanted period when the plan offers it, else its first one.
 */
export function resolvePeriod(
  plan: Pick<UserPlan, "prices">,
  wanted: string | null | undefined,
): string | null {
  if (wanted === resetPeriodKey) {
    return planPrice(plan, resetPeriodKey) > 0 ? resetPeriodKey : null;
  }
  const periods = planPeriods(plan);
  if (periods.length === 0) {
    return null;
  }
  if (wanted && planPrice(plan, wanted) > 0) {
    return wanted;
  }
  return periods[0]?.key ?? null;
}
