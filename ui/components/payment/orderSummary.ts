// The order-summary block's content: its title and amount rows.
import type { OrderDetail } from "../../account";
import { resetPeriodKey, resetPeriodLabel } from "./periods";

export interface SummaryRow {
  label: string;
  cents: number;
}

export type SummaryFields = Pick<
  OrderDetail,
  | "period"
  | "planName"
  | "listPriceCents"
  | "surplusAmountCents"
  | "balanceAmountCents"
  | "discountAmountCents"
>;

function isReset(detail: Pick<OrderDetail, "period">): boolean {
  return detail.period === resetPeriodKey;
}

/** "<plan>-重置流量" for a reset order with a plan name, else the plan name, else "订单". */
export function orderSummaryTitle(detail: Pick<OrderDetail, "period" | "planName">): string {
  const name = detail.planName.trim();
  if (isReset(detail) && name !== "") {
    return `${name}-${resetPeriodLabel}`;
  }
  return name === "" ? "订单" : name;
}

/** The amount rows above the divider. */
export function orderSummaryRows(detail: SummaryFields): SummaryRow[] {
  const reset = isReset(detail);
  const rows: SummaryRow[] = [{ label: reset ? resetPeriodLabel : "订阅总价", cents: detail.listPriceCents }];
  if (!reset || detail.surplusAmountCents > 0) {
    rows.push({ label: "旧订阅折抵金额", cents: detail.surplusAmountCents });
  }
  rows.push({ label: "余额支付", cents: detail.balanceAmountCents });
  if (detail.discountAmountCents > 0) {
    rows.push({ label: "优惠折扣", cents: detail.discountAmountCents });
  }
  return rows;
}
