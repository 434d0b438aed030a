// The end of a payment: an icon, "支付成功" or "支付未完成", a line of text and "完成".
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { createSvgIcon } from "@mui/material/utils";

const SuccessIcon = createSvgIcon(
  <path d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2m-2 15-5-5 1.41-1.41L10 14.17l7.59-7.59L19 8z" />,
  "CheckCircle",
);

const FailureIcon = createSvgIcon(
  <path d="M12 2C6.47 2 2 6.47 2 12s4.47 10 10 10 10-4.47 10-10S17.53 2 12 2m5 13.59L15.59 17 12 13.41 8.41 17 7 15.59 10.59 12 7 8.41 8.41 7 12 10.59 15.59 7 17 8.41 13.41 12z" />,
  "Cancel",
);

/** The outcome of a payment. */
export type PaymentOutcome = { kind: "success" } | { kind: "failed"; text: string };

export interface PaymentResultViewProps {
  success: boolean;
  /** The line under the title. */
  text: string;
  onDone: () => void;
  /** Id for the title, so that a dialog can be named by it. */
  titleId?: string;
  textId?: string;
}

export function PaymentResultView({ success, text, onDone, titleId, textId }: PaymentResultViewProps) {
  const Icon = success ? SuccessIcon : FailureIcon;
  return (
    <Box sx={{ display: "grid", justifyItems: "center", gap: 1, py: 2, textAlign: "center" }}>
      <Icon aria-hidden sx={{ fontSize: 56, color: success ? "success.main" : "error.main" }} />
      <Typography id={titleId} component="h3" sx={{ fontSize: 18, fontWeight: 600, color: "#1B1F2A" }}>
        {success ? "支付成功" : "支付未完成"}
      </Typography>
      <Typography id={textId} sx={{ fontSize: 14, color: "#6B7280", whiteSpace: "pre-line" }}>
        {text}
      </Typography>
      <Button variant="contained" disableElevation onClick={onDone} sx={{ mt: 2, minWidth: 160 }}>
        完成
      </Button>
    </Box>
  );
}
