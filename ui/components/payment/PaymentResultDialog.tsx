// The payment result as a dialog, for the screens that pay through the pay-order sheet.
import Dialog from "@mui/material/Dialog";
import DialogContent from "@mui/material/DialogContent";
import { useId } from "react";
import { PaymentResultView, type PaymentOutcome } from "./PaymentResultView";

export interface PaymentResultDialogProps {
  outcome: PaymentOutcome | null;
  /** The line under "支付成功". */
  successText: string;
  onDone: () => void;
}

export function PaymentResultDialog({ outcome, successText, onDone }: PaymentResultDialogProps) {
  const titleId = useId();
  const textId = useId();
  const success = outcome?.kind === "success";
  const failureText =
    outcome?.kind === "failed" && outcome.text.trim() !== "" ? outcome.text : "请稍后重试或联系客服";
  return (
    <Dialog
      open={outcome !== null}
      onClose={onDone}
      aria-labelledby={titleId}
      aria-describedby={textId}
      slotProps={{ paper: { sx: { borderRadius: "16px", width: "min(340px, calc(100% - 48px))" } } }}
    >
      <DialogContent>
        <PaymentResultView
          success={success}
          text={success ? successText : failureText}
          onDone={onDone}
          titleId={titleId}
          textId={textId}
        />
      </DialogContent>
    </Dialog>
  );
}
