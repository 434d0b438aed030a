// Checkout handling shared by the plan screen and the pay-order sheet: which method to send,
// what the service's answer asks for, and the call itself.
import { checkoutOrder, type CheckoutResult, type PaymentMethod } from "../../account";
import { invalidateSubscribe } from "../../services/cache";
import { openExternalUrl } from "../../services/openExternalUrl";
import { messageOr } from "./errorText";

/**
 * The method id to check out with: the selected one; for an order that costs nothing the first
 * listed method, or 1 when none is listed. Null when a paid order has no selection.
 */
export function checkoutMethodId(
  totalCents: number,
  selectedId: number | null,
  methods: readonly Pick<PaymentMethod, "id">[],
): number | null {
  if (totalCents <= 0) {
    return methods[0]?.id ?? 1;
  }
  return selectedId;
}

/** What a checkout answer asks the app to do. */
export type CheckoutStep =
  { kind: "complete" } | { kind: "poll"; qrContent: string | null; browserUrl: string | null };

const webAddress = /^https?:\/\//i;

export function checkoutStep(result: CheckoutResult): CheckoutStep {
  if (result.type === -1) {
    return { kind: "complete" };
  }
  const data = result.data.trim();
  if (result.type === 0) {
    return { kind: "poll", qrContent: data === "" ? null : data, browserUrl: null };
  }
  if (webAddress.test(data)) {
    return { kind: "poll", qrContent: null, browserUrl: data };
  }
  return { kind: "poll", qrContent: data === "" ? null : data, browserUrl: null };
}

export interface CheckoutDeps {
  checkout: (authData: string, tradeNo: string, methodId: number) => Promise<CheckoutResult>;
  openUrl: (url: string) => Promise<void>;
  invalidateSubscribe: (authData: string) => void;
}

const defaultDeps: CheckoutDeps = {
  checkout: checkoutOrder,
  openUrl: openExternalUrl,
  invalidateSubscribe: (authData) => invalidateSubscribe(authData),
};

export type CheckoutOutcome =
  { kind: "complete" } | { kind: "poll"; qrContent: string | null } | { kind: "failed"; text: string };

/**
 * Checks the order out. A completed order marks the subscription stale; a payment page opens in
 * the system browser; anything else to show becomes QR content. Never throws.
 */
export async function runCheckout(
  args: { authData: string; tradeNo: string; methodId: number },
  deps: CheckoutDeps = defaultDeps,
): Promise<CheckoutOutcome> {
  let result: CheckoutResult;
  try {
    result = await deps.checkout(args.authData, args.tradeNo, args.methodId);
  } catch (error) {
    return { kind: "failed", text: messageOr(error, "发起支付失败") };
  }
  const step = checkoutStep(result);
  if (step.kind === "complete") {
    deps.invalidateSubscribe(args.authData);
    return step;
  }
  if (step.browserUrl !== null) {
    await deps.openUrl(step.browserUrl);
  }
  return { kind: "poll", qrContent: step.qrContent };
}
