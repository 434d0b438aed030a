// "待支付订单": an unpaid order stands in the way of a new one; it can be cancelled from here.
import { ConfirmDialog } from "../ConfirmDialog";

export const pendingOrderFallback = "您有未付款或开通中的订单，请稍后再试或将其取消";

export interface PendingOrderDialogProps {
  open: boolean;
  message: string;
  cancelling: boolean;
  onBack: () => void;
  onCancelOrder: () => void;
}

export function PendingOrderDialog({
  open,
  message,
  cancelling,
  onBack,
  onCancelOrder,
}: PendingOrderDialogProps) {
  const text = message.trim() || pendingOrderFallback;
  return (
    <ConfirmDialog
      open={open}
      title="待支付订单"
      text={text}
      cancelLabel="返回"
      confirmLabel="取消待支付订单"
      onCancel={onBack}
      onConfirm={onCancelOrder}
      busy={cancelling}
      busyLabel="正在取消待支付订单"
    />
  );
}
