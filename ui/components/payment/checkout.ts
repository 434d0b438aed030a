// Checkout handling shared by the plan screen and the pay-order sheet: which method to send,
// what the service's answer asks for, and the call itself.
import { checkoutOrder, type CheckoutResult, type PaymentMethod } from "../../account";
import { invalidateAfterPayment } from "../../services/cache";
import { tryOpenExternalUrl } from "../../services/openExternalUrl";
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
  /** Opens a payment page; false when nothing opened. */
  openUrl: (url: string) => Promise<boolean>;
  /** A payment went through: the account's reads are stale. */
  paid: (authData: string) => void;
}

const defaultDeps: CheckoutDeps = {
  checkout: checkoutOrder,
  openUrl: (url) => tryOpenExternalUrl(url),
  paid: (authData) => invalidateAfterPayment(authData),
};

/** A payment page the system browser did not open (an address refused, an opener that failed). */
export interface UnopenedPage {
  url: string;
}

export type CheckoutOutcome =
  | { kind: "complete" }
  | { kind: "poll"; qrContent: string | null; unopenedPage: UnopenedPage | null }
  | { kind: "failed"; text: string };

/** Said while the payment page that should have opened did not. */
export const unopenedPageText = "无法打开支付页面，请重新打开，或扫描二维码支付";

/**
 * Checks the order out. A completed order marks the account's reads stale; a payment page opens in
 * the system browser (one that did not open is reported, polling goes on); anything else to show
 * becomes QR content. Never throws.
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
    deps.paid(args.authData);
    return step;
  }
  let unopenedPage: UnopenedPage | null = null;
  if (step.browserUrl !== null) {
    let opened = false;
    try {
      opened = await deps.openUrl(step.browserUrl);
    } catch {
      opened = false;
    }
    unopenedPage = opened ? null : { url: step.browserUrl };
  }
  return { kind: "poll", qrContent: step.qrContent, unopenedPage };
}
