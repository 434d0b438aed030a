// Buying a traffic reset from the traffic screen: the confirmation, the reset order, the
// pending-order dialog and the pay-order sheet's trade number. Every error ends as a notice.
import { useRef, useState } from "react";
import { cancelOrder, createOrder, fetchFirstPendingOrder, type OrderSummary } from "../../account";
import { messageOr } from "../../components/payment/errorText";
import { resetPeriodKey } from "../../components/payment/periods";

export interface ResetPurchaseDeps {
  authData: string;
  planId: number;
  canReset: boolean;
  /** Shows a reset error as a notice. */
  showError: (text: string) => void;
}

export interface PendingReset {
  tradeNo: string;
  message: string;
  cancelling: boolean;
}

export function useResetPurchase({ authData, planId, canReset, showError }: ResetPurchaseDeps) {
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [pending, setPending] = useState<PendingReset | null>(null);
  const [payTradeNo, setPayTradeNo] = useState<string | null>(null);
  const busy = useRef(false);

  const buy = async () => {
    if (authData.trim() === "") {
      showError("尚未登录或登录已失效");
      return;
    }
    if (busy.current) {
      return;
    }
    if (!canReset || !(planId > 0)) {
      showError("当前套餐不支持重置流量");
      return;
    }
    busy.current = true;
    setCreating(true);
    try {
      const tradeNo = await createOrder(authData, planId, resetPeriodKey);
      setConfirmOpen(false);
      setPayTradeNo(tradeNo);
    } catch (error) {
      const text = messageOr(error, "无法创建订单");
      let found: OrderSummary | null = null;
      try {
        found = await fetchFirstPendingOrder(authData);
      } catch {
        found = null;
      }
      if (found && found.tradeNo.trim() !== "") {
        setPending({ tradeNo: found.tradeNo, message: text, cancelling: false });
      } else {
        showError(text);
      }
    } finally {
      busy.current = false;
      setCreating(false);
    }
  };

  const cancelPending = async () => {
    if (!pending || pending.cancelling) {
      return;
    }
    setPending({ ...pending, cancelling: true });
    try {
      await cancelOrder(authData, pending.tradeNo);
    } catch {
      setPending(null);
      showError("取消订单失败，请稍后重试");
      return;
    }
    setPending(null);
    await buy();
  };

  return {
    confirmOpen,
    creating,
    pending,
    payTradeNo,
    openConfirm: () => setConfirmOpen(true),
    cancelConfirm: () => {
      if (!busy.current) {
        setConfirmOpen(false);
      }
    },
    confirm: () => void buy(),
    cancelPending: () => void cancelPending(),
    forgetPending: () => setPending((p) => (p?.cancelling ? p : null)),
    closePaySheet: () => setPayTradeNo(null),
  };
}
