// The orders screen's rules: order states and their labels, the filter chips, period texts,
// amount, time and traffic formats, card titles and labels.
import type { OrderSummary } from "../../account";
import { periodRow, resetPeriodKey, resetPeriodLabel } from "../../components/payment/periods";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";

export type OrderState = "pending" | "completed" | "cancelled";

export function orderState(status: number): OrderState {
  if (status === 0) {
    return "pending";
  }
  return status === 1 || status === 3 ? "completed" : "cancelled";
}

const stateLabels: Record<OrderState, string> = {
  pending: "待支付",
  completed: "已完成",
  cancelled: "已取消",
};

export function orderStateLabel(status: number): string {
  return stateLabels[orderState(status)];
}

export type OrderFilter = "all" | OrderState | "refunded";

export const orderFilters: readonly { value: OrderFilter; label: string }[] = [
  { value: "all", label: "全部" },
  { value: "pending", label: "待支付" },
  { value: "completed", label: "已完成" },
  { value: "cancelled", label: "已取消" },
  { value: "refunded", label: "已退款" },
];

/** The orders a chip shows; "已退款" never shows any. */
export function filterOrders<T extends Pick<OrderSummary, "status">>(
  orders: readonly T[],
  filter: OrderFilter,
): T[] {
  if (filter === "refunded") {
    return [];
  }
  return filter === "all" ? [...orders] : orders.filter((o) => orderState(o.status) === filter);
}

/** Newest first; equal times keep their order. */
export function newestFirst<T extends Pick<OrderSummary, "createdAtMillis">>(orders: readonly T[]): T[] {
  return [...orders].sort((a, b) => b.createdAtMillis - a.createdAtMillis);
}

export const noValue = "—";

/** "—" for no period, "重置流量" for the reset, the table's label, else the raw text. */
export function periodText(period: string): string {
  if (period === "") {
    return noValue;
  }
  if (period === resetPeriodKey) {
    return resetPeriodLabel;
  }
  return periodRow(period)?.label ?? period;
}

/** "CN¥ 25.00". */
export function cnyAmount(cents: number): string {
  return `CN¥ ${yuanTwoDecimals(cents)}`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local "YYYY-MM-DD HH:mm"; "—" for no time. */
export function orderTime(millis: number): string {
  if (!(millis > 0)) {
    return noValue;
  }
  const d = new Date(millis);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The plan's monthly allowance in GB: "100 GB / 月", "50.0 GB / 月"; "—" for none. */
export function planTraffic(gigabytes: number): string {
  if (!(gigabytes > 0)) {
    return noValue;
  }
  return `${gigabytes >= 100 ? gigabytes.toFixed(0) : gigabytes.toFixed(1)} GB / 月`;
}

/** The plan name (or "—") and, when there is a period, " (" + its text + ")". */
export function orderTitle(order: Pick<OrderSummary, "planName" | "period">): string {
  const name = order.planName.trim() || noValue;
  const period = periodText(order.period);
  return period === noValue ? name : `${name} (${period})`;
}

/** What a screen reader says for an order card. */
export function orderCardLabel(order: OrderSummary): string {
  return `${orderTitle(order)}，CN¥ ${yuanTwoDecimals(order.totalAmountCents)}，下单时间 ${orderTime(
    order.createdAtMillis,
  )}，${orderStateLabel(order.status)}，查看详细`;
}

/** Period text and plan traffic joined by " · ", or the one that is there. */
export function detailSubtitle(period: string, gigabytes: number): string {
  return [periodText(period), planTraffic(gigabytes)].filter((part) => part !== noValue).join(" · ");
}

/** The status a detail shows: the detail's own unless it says pending, then the list's. */
export function shownStatus(detailStatus: number, listStatus: number): number {
  return detailStatus !== 0 ? detailStatus : listStatus;
}
