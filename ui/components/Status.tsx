// The states a list or a block shows before it has content: loading, failed, empty; and a button
// that shows it is working.
import Box from "@mui/material/Box";
import Button, { type ButtonProps } from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";
import { InboxIcon } from "./icons";
import { kitColors } from "./palette";
import { withSx } from "./sx";

export interface LoadingStateProps {
  /** Accessible label of the spinner. */
  label: string;
  size?: number;
}

/** A centred spinner (role "progressbar") named by `label`. */
export function LoadingState({ label, size = 32 }: LoadingStateProps) {
  return (
    <Box sx={{ display: "flex", justifyContent: "center", alignItems: "center", py: 5 }}>
      <CircularProgress aria-label={label} size={size} />
    </Box>
  );
}

export interface ErrorStateProps {
  text: string;
  onRetry: () => void;
  /** "重试" by default. */
  retryLabel?: string;
  retryDisabled?: boolean;
}

/** A failed load shown in place: the text and a button that tries again. */
export function ErrorState({ text, onRetry, retryLabel = "重试", retryDisabled }: ErrorStateProps) {
  return (
    <Box sx={{ display: "grid", justifyItems: "center", gap: 1.5, py: 4, px: 3, textAlign: "center" }}>
      <Typography
        aria-live="polite"
        sx={{ fontSize: 14, color: kitColors.secondary, whiteSpace: "pre-line" }}
      >
        {text}
      </Typography>
      <Button variant="outlined" size="small" onClick={onRetry} disabled={retryDisabled}>
        {retryLabel}
      </Button>
    </Box>
  );
}

export interface EmptyStateProps {
  text: string;
  action?: { label: string; onClick: () => void };
}

/** Nothing to show: a quiet icon, the text and an optional action. */
export function EmptyState({ text, action }: EmptyStateProps) {
  return (
    <Box sx={{ display: "grid", justifyItems: "center", gap: 1.5, py: 5, px: 3, textAlign: "center" }}>
      <InboxIcon aria-hidden sx={{ fontSize: 40, color: kitColors.divider }} />
      <Typography sx={{ fontSize: 14, color: kitColors.secondary }}>{text}</Typography>
      {action && (
        <Button variant="outlined" size="small" onClick={action.onClick}>
          {action.label}
        </Button>
      )}
    </Box>
  );
}

export type BusyButtonProps = ButtonProps & {
  busy: boolean;
  /** While busy: the button's accessible label and its spinner's. */
  busyLabel: string;
};

/**
 * An MUI button that, while busy, is disabled and shows a spinner labelled `busyLabel` in place of
 * its content (which keeps its room, so the button does not change size).
 */
export function BusyButton({ busy, busyLabel, children, disabled, sx, ...rest }: BusyButtonProps) {
  return (
    <Button
      {...rest}
      disabled={busy || disabled}
      aria-busy={busy || undefined}
      aria-label={busy ? busyLabel : rest["aria-label"]}
      sx={withSx({ position: "relative" }, sx)}
    >
      <Box
        component="span"
        sx={{ display: "inline-flex", alignItems: "center", visibility: busy ? "hidden" : "visible" }}
      >
        {children}
      </Box>
      {busy && (
        <CircularProgress
          aria-label={busyLabel}
          size={18}
          color="inherit"
          sx={{ position: "absolute", top: "50%", left: "50%", mt: "-9px", ml: "-9px" }}
        />
      )}
    </Button>
  );
}
