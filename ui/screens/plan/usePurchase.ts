// The purchase on the plan screen: the sheet and its steps (period, payment, waiting, result),
// the subscription-change check, placing and paying the order, the pending-order and reset
// dialogs. Server reads of the sheet (order detail, payment methods) go through the query
// cache, keyed by the order's trade number and dropped with it.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { useNavigate } from "react-router";
import {
  cancelOrder,
  createOrder,
  fetchFirstPendingOrder,
  fetchOrderDetail,
  fetchPaymentMethods,
  type OrderDetail,
  type OrderSummary,
  type PaymentMethod,
  type UserPlan,
} from "../../account";
import { checkoutMethodId, runCheckout, type UnopenedPage } from "../../components/payment/checkout";
import { messageOr } from "../../components/payment/errorText";
import type { PaymentOutcome } from "../../components/payment/PaymentResultView";
import { periodRow, resetPeriodKey } from "../../components/payment/periods";
import { usePaymentStatusPoller } from "../../components/usePaymentStatusPoller";
import { accountQueries } from "../../services/accountQueries";
import { invalidateAfterPayment } from "../../services/cache";
import { tryOpenExternalUrl } from "../../services/openExternalUrl";
import { changesSubscription, detailWithPlanDefaults, openingPeriod } from "./rules";

export interface PurchaseSheet {
  /** Grows with every opening: answers for an earlier sheet are dropped. */
  id: number;
  plan: UserPlan;
  period: string;
  step: "period" | "payment";
  tradeNo: string | null;
  /** The period the order `tradeNo` was created for. */
  orderPeriod: string | null;
  /**
   * The order went to checkout: it may be paid any moment (on the phone, in the browser), so only
   * the sheet's own buttons close it, never a tap outside or Escape.
   */
  checkedOut: boolean;
}

export interface PendingOrderState {
  tradeNo: string;
  message: string;
  cancelling: boolean;
}

export interface PurchaseState {
  sheet: PurchaseSheet | null;
  /** Creating an order. */
  submitting: boolean;
  /** Checkout running. */
  paying: boolean;
  /** The subscription-change check running. */
  checking: boolean;
  sheetError: string | null;
  pollTradeNo: string | null;
  qrContent: string | null;
  outcome: PaymentOutcome | null;
  pending: PendingOrderState | null;
  changeDialogOpen: boolean;
  /** The traffic reset confirmation, open for this plan. */
  resetPlan: UserPlan | null;
  selectedMethodId: number | null;
  /** The payment page of the checkout, when the system browser did not open it. */
  unopenedPage: UnopenedPage | null;
}

const closed: PurchaseState = {
  sheet: null,
  submitting: false,
  paying: false,
  checking: false,
  sheetError: null,
  pollTradeNo: null,
  qrContent: null,
  outcome: null,
  pending: null,
  changeDialogOpen: false,
  resetPlan: null,
  selectedMethodId: null,
  unopenedPage: null,
};

/** The order of the sheet is gone: what was loaded and shown for it goes with it. */
const noOrder = {
  pollTradeNo: null,
  qrContent: null,
  selectedMethodId: null,
  unopenedPage: null,
} as const;

export const cancelledText = "订单已取消";
export const timeoutText = "未检测到支付结果，请稍后在订单中确认";

/** The panel the sheet shows. */
export type SheetPanel = "result" | "waiting" | "period" | "payment";

export function sheetPanel(state: PurchaseState): SheetPanel {
  if (state.outcome !== null) {
    return "result";
  }
  if (state.pollTradeNo !== null) {
    return "waiting";
  }
  const sheet = state.sheet;
  if (sheet && sheet.step === "period" && sheet.period !== resetPeriodKey && periodRow(sheet.period)) {
    return "period";
  }
  return "payment";
}

const profileTab = { state: { tab: "profile" } } as const;

export function usePurchase(authData: string) {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [state, setState] = useState<PurchaseState>(closed);
  // The latest state, for handlers that continue after an await.
  const latest = useRef(state);
  const sheetIds = useRef(0);
  const ordering = useRef(false);
  const placing = useRef(false);
  // A cancellation sent when a sheet closed; a new order waits for it.
  const cancelling = useRef<Promise<void>>(Promise.resolve());

  const update = useCallback((change: Partial<PurchaseState>) => {
    latest.current = { ...latest.current, ...change };
    setState(latest.current);
  }, []);

  const isCurrent = (sheetId: number) => latest.current.sheet?.id === sheetId;

  const sheet = state.sheet;
  const tradeNo = sheet?.tradeNo ?? null;

  const detailQuery = useQuery({
    queryKey: ["purchaseOrderDetail", authData, tradeNo],
    queryFn: () => fetchOrderDetail(authData, tradeNo ?? ""),
    enabled: tradeNo !== null,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const detail: OrderDetail | undefined =
    detailQuery.data && sheet
      ? detailWithPlanDefaults(detailQuery.data, sheet.plan, sheet.orderPeriod ?? sheet.period)
      : undefined;
  const needsMethods = detail !== undefined && detail.totalAmountCents > 0;
  const methodsQuery = useQuery({
    queryKey: ["purchasePaymentMethods", authData, tradeNo],
    queryFn: () => fetchPaymentMethods(authData),
    enabled: tradeNo !== null && needsMethods,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const methods: PaymentMethod[] = needsMethods ? (methodsQuery.data ?? []) : [];
  const selectedMethodId = state.selectedMethodId ?? methods[0]?.id ?? null;

  const poller = usePaymentStatusPoller({
    authData,
    tradeNo: state.pollTradeNo,
    onSuccess: () => {
      update({ pollTradeNo: null, qrContent: null, unopenedPage: null, outcome: { kind: "success" } });
      invalidateAfterPayment(authData);
    },
    // The order is dead: a later "下单" creates a new one.
    onCancelled: () => {
      const current = latest.current.sheet;
      update({
        ...noOrder,
        outcome: { kind: "failed", text: cancelledText },
        sheet: current && {
          ...current,
          tradeNo: null,
          orderPeriod: null,
          step: "period",
          checkedOut: false,
        },
      });
    },
    onTimeout: () =>
      update({
        pollTradeNo: null,
        qrContent: null,
        unopenedPage: null,
        outcome: { kind: "failed", text: timeoutText },
      }),
    onUnknown: () => update({ pollTradeNo: null, qrContent: null, unopenedPage: null }),
  });

  /** Opens the sheet for a plan; nothing happens when the plan has no period to sell. */
  const open = (plan: UserPlan, wanted: string | null, selectedTab: string | null): PurchaseSheet | null => {
    const period = openingPeriod(plan, wanted, selectedTab);
    if (period === null) {
      return null;
    }
    sheetIds.current += 1;
    const opened: PurchaseSheet = {
      id: sheetIds.current,
      plan,
      period,
      step: "period",
      tradeNo: null,
      orderPeriod: null,
      checkedOut: false,
    };
    update({ ...closed, sheet: opened });
    return opened;
  };

  const clearAll = () => update(closed);

  /** Places the order, or goes on with the one already created for this period. */
  const placeOrder = async () => {
    const current = latest.current.sheet;
    if (!current) {
      return;
    }
    if (current.tradeNo !== null && current.orderPeriod === current.period) {
      update({ sheet: { ...current, step: "payment" } });
      return;
    }
    if (placing.current) {
      return;
    }
    placing.current = true;
    update({ submitting: true });
    try {
      await cancelling.current;
      let created: string;
      try {
        created = await createOrder(authData, current.plan.id, current.period);
      } catch (error) {
        const text = messageOr(error, "无法建立订单");
        let pending: OrderSummary | null = null;
        try {
          pending = await fetchFirstPendingOrder(authData);
        } catch {
          pending = null;
        }
        if (!isCurrent(current.id)) {
          return;
        }
        if (pending && pending.tradeNo.trim() !== "") {
          update({
            pending: { tradeNo: pending.tradeNo, message: text, cancelling: false },
            sheetError: null,
          });
        } else {
          update({ sheetError: text });
        }
        return;
      }
      const now = latest.current.sheet;
      if (!now || now.id !== current.id) {
        // The sheet closed while the order was being created: closing cancels it.
        void cancelOrder(authData, created).catch(() => undefined);
        return;
      }
      update({
        sheet: { ...now, tradeNo: created, orderPeriod: current.period, step: "payment" },
        selectedMethodId: null,
      });
    } finally {
      placing.current = false;
      update({ submitting: false });
    }
  };

  /** "下单": checks whether the purchase overwrites the subscription, then places the order. */
  const pressOrder = async () => {
    const current = latest.current.sheet;
    if (!current || ordering.current) {
      return;
    }
    ordering.current = true;
    update({ sheetError: null, checking: true });
    try {
      const [subscription, orders] = await Promise.allSettled([
        queryClient.fetchQuery({ ...accountQueries.subscribe(authData), staleTime: 0 }),
        queryClient.fetchQuery({ ...accountQueries.userOrders(authData), staleTime: 0 }),
      ]);
      if (!isCurrent(current.id)) {
        return;
      }
      if (
        subscription.status === "fulfilled" &&
        orders.status === "fulfilled" &&
        changesSubscription(
          { planId: current.plan.id, period: current.period },
          subscription.value,
          orders.value,
        )
      ) {
        update({ changeDialogOpen: true });
        return;
      }
      await placeOrder();
    } finally {
      ordering.current = false;
      update({ checking: false });
    }
  };

  const changePeriod = (period: string) => {
    const current = latest.current.sheet;
    if (!current) {
      return;
    }
    const drop = current.tradeNo !== null && current.orderPeriod !== period;
    update({
      sheetError: null,
      ...(drop ? noOrder : {}),
      sheet: {
        ...current,
        period,
        ...(drop ? { tradeNo: null, orderPeriod: null, checkedOut: false } : {}),
      },
    });
  };

  const confirmPayment = async () => {
    const s = latest.current;
    const current = s.sheet;
    if (!current || current.tradeNo === null || s.paying || detail === undefined) {
      return;
    }
    const methodId = checkoutMethodId(detail.totalAmountCents, selectedMethodId, methods);
    if (methodId === null) {
      return;
    }
    update({ paying: true, sheetError: null, unopenedPage: null });
    const outcome = await runCheckout({ authData, tradeNo: current.tradeNo, methodId });
    const now = latest.current.sheet;
    if (!now || now.id !== current.id) {
      return;
    }
    if (outcome.kind === "failed") {
      update({ paying: false, sheetError: outcome.text });
    } else if (outcome.kind === "complete") {
      update({ paying: false, outcome: { kind: "success" } });
    } else {
      update({
        paying: false,
        qrContent: outcome.qrContent,
        unopenedPage: outcome.unopenedPage,
        pollTradeNo: current.tradeNo,
        sheet: { ...now, checkedOut: true },
      });
    }
  };

  /** The payment page did not open: try again. */
  const reopenPage = async () => {
    const page = latest.current.unopenedPage;
    if (page === null) {
      return;
    }
    const opened = await tryOpenExternalUrl(page.url);
    if (opened && latest.current.unopenedPage === page) {
      update({ unopenedPage: null });
    }
  };

  /** The payment page did not open: its address as a QR code, to pay on the phone. */
  const showPageQr = () => {
    const page = latest.current.unopenedPage;
    if (page !== null) {
      update({ qrContent: page.url });
    }
  };

  const finish = () => {
    clearAll();
    void navigate("/", profileTab);
  };

  /** Closing the sheet ("取消", a tap outside): cancels the order it created. */
  const closeSheet = () => {
    const s = latest.current;
    if (s.paying) {
      return;
    }
    if (s.outcome?.kind === "success") {
      finish();
      return;
    }
    const created = s.sheet?.tradeNo ?? null;
    if (created !== null) {
      cancelling.current = cancelOrder(authData, created).catch(() => undefined);
    }
    clearAll();
  };

  const backFromPayment = () => {
    const current = latest.current.sheet;
    if (!current || latest.current.paying) {
      return;
    }
    update({ sheetError: null, pollTradeNo: null, qrContent: null, unopenedPage: null });
    if (current.period === resetPeriodKey) {
      closeSheet();
    } else {
      update({ sheet: { ...current, step: "period" } });
    }
  };

  /** "取消支付" in the waiting panel. */
  const cancelPayment = () => {
    const current = latest.current.sheet;
    if (!current) {
      return;
    }
    const created = current.tradeNo;
    update({
      ...noOrder,
      sheetError: null,
      sheet: { ...current, tradeNo: null, orderPeriod: null, step: "period", checkedOut: false },
    });
    if (current.period === resetPeriodKey) {
      if (created !== null) {
        cancelling.current = cancelOrder(authData, created).catch(() => undefined);
      }
      clearAll();
    }
  };

  /** "已完成支付": the user says it is paid; the status is not checked first. */
  const paidByUser = () => {
    poller.stop();
    invalidateAfterPayment(authData);
    finish();
  };

  /** "完成" on the result panel. */
  const resultDone = () => {
    const s = latest.current;
    if (s.outcome?.kind === "success") {
      finish();
    } else if (s.sheet?.tradeNo === null && s.sheet.period === resetPeriodKey) {
      // A reset whose order is gone has no step to go back to.
      clearAll();
    } else {
      update({ outcome: null });
    }
  };

  const cancelPendingOrder = async () => {
    const pending = latest.current.pending;
    if (!pending || pending.cancelling) {
      return;
    }
    update({ pending: { ...pending, cancelling: true } });
    try {
      await cancelOrder(authData, pending.tradeNo);
    } catch {
      update({ pending: null, sheetError: "取消订单失败，请稍后重试" });
      return;
    }
    update({ pending: null });
    await placeOrder();
  };

  const backFromPendingOrder = () => {
    if (latest.current.pending?.cancelling) {
      return;
    }
    update({ pending: null });
    closeSheet();
  };

  const confirmChange = () => {
    update({ changeDialogOpen: false });
    void placeOrder();
  };

  /** "确认重置": the sheet opens on the payment step while the reset order is created. */
  const confirmReset = () => {
    const plan = latest.current.resetPlan;
    if (!plan) {
      return;
    }
    if (open(plan, resetPeriodKey, null) !== null) {
      update({ submitting: true });
      void placeOrder();
    } else {
      update({ resetPlan: null });
    }
  };

  return {
    state,
    panel: sheetPanel(state),
    detail,
    detailQuery,
    methods,
    methodsQuery,
    selectedMethodId,
    elapsedSeconds: poller.elapsedSeconds,
    open,
    pressOrder: () => void pressOrder(),
    changePeriod,
    selectMethod: (id: number) => update({ selectedMethodId: id }),
    confirmPayment: () => void confirmPayment(),
    closeSheet,
    backFromPayment,
    cancelPayment,
    paidByUser,
    resultDone,
    closeQr: () => update({ qrContent: null }),
    reopenPage: () => void reopenPage(),
    showPageQr,
    cancelPendingOrder: () => void cancelPendingOrder(),
    backFromPendingOrder,
    confirmChange,
    cancelChange: () => update({ changeDialogOpen: false }),
    openResetConfirm: (plan: UserPlan) => update({ resetPlan: plan }),
    confirmReset,
    cancelReset: () => {
      update({ resetPlan: null });
      void navigate("/", { replace: true });
    },
  };
}

export type Purchase = ReturnType<typeof usePurchase>;
