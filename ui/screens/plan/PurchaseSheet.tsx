// The purchase sheet: the result, the waiting panel, the period step or the payment step.
import Box from "@mui/material/Box";
import { useRef, type ReactNode } from "react";
import { BottomSheet } from "../../components/BottomSheet";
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
      dismissible={!state.paying}
      ariaLabel={panelLabels[panel]}
    >
      <Box sx={{ pb: 1 }}>{open ? content : shown.current}</Box>
    </BottomSheet>
  );
}
