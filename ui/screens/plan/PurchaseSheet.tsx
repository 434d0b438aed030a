// The purchase sheet: the result, the waiting panel, the period step or the payment step.
import Box from "@mui/material/Box";
import { useRef, type ReactNode } from "react";
import { BottomSheet } from "../../components/BottomSheet";
import { VisuallyHidden } from "../../components/Layout";
import { unopenedPageText } from "../../components/payment/checkout";
import { PaymentResultView } from "../../components/payment/PaymentResultView";
import { WaitingPanel } from "../../components/payment/WaitingPanel";
import { PaymentStep } from "./PaymentStep";
import { PeriodStep } from "./PeriodStep";
import type { Purchase } from "./usePurchase";

const panelLabels = {
  result: "支付结果",
  waiting: "等待支付结果",
  period: "已选套餐",
  payment: "您的订单",
} as const;

export function PurchaseSheet({ purchase }: { purchase: Purchase }) {
  const { state, panel } = purchase;
  const open = state.sheet !== null;
  // What the sheet showed last stays while it slides away.
  const shown = useRef<ReactNode>(null);
  let content: ReactNode;
  if (panel === "result") {
    const success = state.outcome?.kind === "success";
    content = (
      <PaymentResultView
        success={success}
        text={state.outcome?.kind === "failed" ? state.outcome.text : "感谢您的订阅"}
        onDone={purchase.resultDone}
      />
    );
  } else if (panel === "waiting") {
    content = (
      <WaitingPanel
        elapsedSeconds={purchase.elapsedSeconds}
        onCancel={purchase.cancelPayment}
        onDone={purchase.paidByUser}
        unopenedPage={
          state.unopenedPage ? { onReopen: purchase.reopenPage, onShowQr: purchase.showPageQr } : null
        }
      />
    );
  } else if (panel === "period") {
    content = <PeriodStep purchase={purchase} />;
  } else {
    content = <PaymentStep purchase={purchase} />;
  }
  if (open) {
    shown.current = content;
  }
  return (
    <BottomSheet
      open={open}
      onClose={purchase.closeSheet}
      // An order at checkout may be paid any moment: only the sheet's own buttons close it then.
      dismissible={!state.paying && !(state.sheet?.checkedOut ?? false)}
      ariaLabel={panelLabels[panel]}
    >
      {/* In place from the opening on, so that the news is announced when it comes. */}
      <VisuallyHidden role="alert">{state.unopenedPage ? unopenedPageText : ""}</VisuallyHidden>
      <Box sx={{ pb: 1 }}>{open ? content : shown.current}</Box>
    </BottomSheet>
  );
}
