// The button row of a sheet that holds a form: "取消" beside the form's submit button, which shows
// a spinner while the form's work runs. Cancelling is refused meanwhile.
import Button from "@mui/material/Button";
import type { ReactNode } from "react";
import { BusyButton } from "./Status";

export interface FormSheetActionsProps {
  /** The id of the form the submit button submits. */
  formId: string;
  submitLabel: ReactNode;
  busy: boolean;
  busyLabel: string;
  /** The submit button is off (the form's values are not acceptable yet). */
  submitDisabled?: boolean;
  onCancel: () => void;
}

export function FormSheetActions({
  formId,
  submitLabel,
  busy,
  busyLabel,
  submitDisabled = false,
  onCancel,
}: FormSheetActionsProps) {
  return (
    <>
      <Button variant="outlined" disabled={busy} onClick={onCancel} sx={{ flex: 1 }}>
        取消
      </Button>
      <BusyButton
        type="submit"
        form={formId}
        variant="contained"
        disabled={submitDisabled}
        busy={busy}
        busyLabel={busyLabel}
        sx={{ flex: 1 }}
      >
        {submitLabel}
      </BusyButton>
    </>
  );
}
