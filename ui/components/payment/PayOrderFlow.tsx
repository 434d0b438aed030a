// Paying one order: the pay-order sheet and, after the payment page, the result dialog. A success
// seen in the dialog counts as paid once the user dismisses it.
import { useState } from "react";
import { PaymentResultDialog } from "./PaymentResultDialog";
import type { PaymentOutcome } from "./PaymentResultView";
import { PayOrderSheet } from "./PayOrderSheet";

export interface PayOrderFlowProps {
  authData: string;
  /** The order to pay; null keeps the sheet closed. */
  tradeNo: string | null;
  /** The result dialog's text for a completed payment. */
  successText: string;
  onClose: () => void;
  onPaid: () => void;
}

export function PayOrderFlow({ authData, tradeNo, successText, onClose, onPaid }: PayOrderFlowProps) {
  const [outcome, setOutcome] = useState<PaymentOutcome | null>(null);
  return (
    <>
      <PayOrderSheet
        authData={authData}
        tradeNo={tradeNo}
        onClose={onClose}
        onPaid={onPaid}
        onOutcome={setOutcome}
      />
      <PaymentResultDialog
        outcome={outcome}
        successText={successText}
        onDone={() => {
          if (outcome?.kind === "success") {
            onPaid();
          }
          setOutcome(null);
        }}
      />
    </>
  );
}
