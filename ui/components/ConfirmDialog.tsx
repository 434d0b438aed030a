// A question with two answers, as a centred dialog or as a bottom sheet. While busy both buttons
// are disabled and the dialog cannot be dismissed; the confirm button shows a spinner.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Typography from "@mui/material/Typography";
import { useId, type ReactNode } from "react";
import { BottomSheet } from "./BottomSheet";
import { kitColors } from "./palette";
import { BusyButton } from "./Status";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  text: ReactNode;
  cancelLabel: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
  busy?: boolean;
  /** The confirm button's label while busy; the confirm label by default. */
  busyLabel?: string;
  variant?: "dialog" | "sheet";
  /** Escape or a tap outside; `onCancel` by default. Never called while busy. */
  onDismiss?: () => void;
  /** Colour of the confirm button ("error" for destructive answers). */
  confirmColor?: "primary" | "error";
}

export function ConfirmDialog({
  open,
  title,
  text,
  cancelLabel,
  confirmLabel,
  onCancel,
  onConfirm,
  busy = false,
  busyLabel,
  variant = "dialog",
  onDismiss,
  confirmColor = "primary",
}: ConfirmDialogProps) {
  const titleId = useId();
  const textId = useId();
  const dismiss = () => {
    if (!busy) {
      (onDismiss ?? onCancel)();
    }
  };
  const body = (
    <Typography
      id={textId}
      component="div"
      sx={{ fontSize: 14, lineHeight: 1.7, color: kitColors.secondary, whiteSpace: "pre-line" }}
    >
      {text}
    </Typography>
  );
  const buttons = (
    <>
      <Button
        variant="outlined"
        color="inherit"
        onClick={onCancel}
        disabled={busy}
        sx={{ flex: 1, color: kitColors.text, borderColor: kitColors.divider }}
      >
        {cancelLabel}
      </Button>
      <BusyButton
        variant="contained"
        color={confirmColor}
        disableElevation
        onClick={onConfirm}
        busy={busy}
        busyLabel={busyLabel ?? confirmLabel}
        sx={{ flex: 1 }}
      >
        {confirmLabel}
      </BusyButton>
    </>
  );

  if (variant === "sheet") {
    return (
      <BottomSheet
        open={open}
        onClose={dismiss}
        dismissible={!busy}
        title={title}
        ariaDescribedBy={textId}
        actions={buttons}
      >
        {body}
      </BottomSheet>
    );
  }
  return (
    <Dialog
      open={open}
      onClose={dismiss}
      aria-labelledby={titleId}
      aria-describedby={textId}
      slotProps={{
        paper: {
          sx: {
            width: "calc(100% - 48px)",
            maxWidth: 342,
            m: 3,
            borderRadius: "16px",
            "&:focus": { outline: "none" },
          },
        },
      }}
    >
      <DialogTitle id={titleId} sx={{ fontSize: 17, fontWeight: 600, pb: 1 }}>
        {title}
      </DialogTitle>
      <DialogContent>{body}</DialogContent>
      <DialogActions sx={{ gap: 1.5, px: 3, pb: 2.5, "& > :not(style) ~ :not(style)": { ml: 0 } }}>
        {buttons}
      </DialogActions>
    </Dialog>
  );
}
