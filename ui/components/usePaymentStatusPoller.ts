// Watches a payment: while there is auth data and a trade number it counts elapsed seconds (a
// 1-second tick from 0) and asks the order's status every 2000 ms, the first time 2000 ms after the
// start. Status 0 keeps waiting; 1 or 3 is success, 2 cancelled, anything else unknown; 120 polls
// answered 0 or failing end in a timeout (about 240 s). It ends once: both timers stop and the
// matching handler is called. A new trade number starts over from 0. Checks never overlap: while
// one is unanswered the ticks that fall due are skipped, so a slow answer can neither arrive after
// a later one nor let the last poll time out over a "paid" still on its way.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { checkOrderStatus } from "../account";

export const statusPollIntervalMs = 2000;
export const statusPollLimit = 120;

export type PaymentPollOutcome = "success" | "cancelled" | "timeout" | "unknown";

/** What one answer of the status check means: keep waiting, or the end it brings. */
export function paymentStatusOutcome(status: number): "pending" | Exclude<PaymentPollOutcome, "timeout"> {
  switch (status) {
    case 0:
      return "pending";
    case 1:
    case 3:
      return "success";
    case 2:
      return "cancelled";
    default:
      return "unknown";
  }
}

/**
 * One status check of an order right now ("已完成支付"): what its answer means, or "pending" when
 * the check fails (nothing is known yet).
 */
export async function paymentStatusNow(
  authData: string,
  tradeNo: string,
  check: (auth: string, tradeNo: string) => Promise<number> = checkOrderStatus,
): Promise<ReturnType<typeof paymentStatusOutcome>> {
  try {
    return paymentStatusOutcome(await check(authData, tradeNo));
  } catch {
    return "pending";
  }
}

export interface PaymentStatusPollerArgs {
  authData: string;
  tradeNo: string | null;
  onSuccess: () => void;
  onCancelled: () => void;
  onTimeout: () => void;
  onUnknown: () => void;
  /** The status check; the account service's `checkOrderStatus` by default. */
  checkStatus?: (auth: string, tradeNo: string) => Promise<number>;
}

export interface PaymentStatusPoller {
  elapsedSeconds: number;
  polling: boolean;
  /** Ends the watch without calling any handler. */
  stop: () => void;
}

export function usePaymentStatusPoller(args: PaymentStatusPollerArgs): PaymentStatusPoller {
  const latest = useRef(args);
  useLayoutEffect(() => {
    latest.current = args;
  });
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [polling, setPolling] = useState(false);
  const current = useRef<{ end: () => void } | null>(null);

  const authData = args.authData.trim() === "" ? "" : args.authData;
  const tradeNo = args.tradeNo !== null && args.tradeNo.trim() !== "" ? args.tradeNo : null;

  useEffect(() => {
    setElapsedSeconds(0);
    if (authData === "" || tradeNo === null) {
      setPolling(false);
      return;
    }
    setPolling(true);
    let ended = false;
    let polls = 0;
    let asking = false;

    const end = () => {
      if (ended) return;
      ended = true;
      clearInterval(ticker);
      clearInterval(poller);
      setPolling(false);
    };
    const finish = (outcome: PaymentPollOutcome) => {
      if (ended) return;
      end();
      const handlers = latest.current;
      const handler = {
        success: handlers.onSuccess,
        cancelled: handlers.onCancelled,
        timeout: handlers.onTimeout,
        unknown: handlers.onUnknown,
      }[outcome];
      handler();
    };

    const ticker = setInterval(() => setElapsedSeconds((seconds) => seconds + 1), 1000);
    const poller = setInterval(() => {
      if (asking) {
        return;
      }
      asking = true;
      polls += 1;
      const poll = polls;
      if (poll >= statusPollLimit) {
        // The last poll is out; its answer (or failure) decides.
        clearInterval(poller);
      }
      const check = latest.current.checkStatus ?? checkOrderStatus;
      let answer: Promise<number>;
      try {
        answer = check(authData, tradeNo);
      } catch (error) {
        answer = Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
      answer
        .then(paymentStatusOutcome, () => "pending" as const)
        .then((outcome) => {
          asking = false;
          if (outcome !== "pending") {
            finish(outcome);
          } else if (poll >= statusPollLimit) {
            finish("timeout");
          }
        })
        .catch(() => undefined);
    }, statusPollIntervalMs);

    current.current = { end };
    return () => {
      ended = true;
      clearInterval(ticker);
      clearInterval(poller);
      if (current.current?.end === end) current.current = null;
    };
  }, [authData, tradeNo]);

  const stop = useCallback(() => current.current?.end(), []);

  return { elapsedSeconds, polling, stop };
}
