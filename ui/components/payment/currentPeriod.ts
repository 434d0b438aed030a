// The period the active subscription was bought for, read from the order history.
import type { OrderSummary } from "../../account";
import { resetPeriodKey } from "./periods";

/**
 * The period of the current subscription: the newest paid order (status 1 or 3) of a plan
 * period for the subscribed plan, else the newest of all plans; null when there is none.
 */
export function currentPeriod(orders: readonly OrderSummary[], subscribedPlanId: number): string | null {
  const paid = orders
    .filter((o) => o.status === 1 || o.status === 3)
    .filter((o) => {
      const period = o.period.trim();
      return period !== "" && period !== resetPeriodKey;
    })
    // Newest first; a stable sort keeps the service's order for equal times.
    .sort((a, b) => b.createdAtMillis - a.createdAtMillis);
  const chosen = paid.find((o) => o.planId === subscribedPlanId) ?? paid[0];
  return chosen ? chosen.period.trim() : null;
}
