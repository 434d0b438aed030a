// Shown while the payment of an order is awaited: a spinner, the seconds waited and two buttons
// whose meaning belongs to the screen. When the payment page did not open, a line says so with
// a button that opens it again and one that shows its address as a QR code.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";
import { BusyButton } from "../Status";
import { unopenedPageText } from "./checkout";

export interface WaitingPanelProps {
  elapsedSeconds: number;
  onCancel: () => void;
  onDone: () => void;
  /** "已完成支付" is checking the order (the pay-order sheet asks once before it says paid). */
  checking?: boolean;
  /** The payment page did not open: what the two offers do. */
  unopenedPage?: { onReopen: () => void; onShowQr: () => void } | null;
}

export function WaitingPanel({
  elapsedSeconds,
  onCancel,
  onDone,
  checking = false,
  unopenedPage,
}: WaitingPanelProps) {
  return (
    <Box sx={{ display: "grid", justifyItems: "center", gap: 2, py: 3 }}>
      <CircularProgress aria-label="等待支付结果" size={40} />
      {/* The seconds are not announced: a live count would speak every second. */}
      <Typography sx={{ fontSize: 15, color: "#1B1F2A" }}>等待支付中… ({elapsedSeconds}秒)</Typography>
      {unopenedPage && (
        <Box
          className="unopened-page"
          sx={{ display: "grid", gap: 1, width: "100%", p: 1.5, borderRadius: "12px", bgcolor: "#FDECEA" }}
        >
          <Typography sx={{ fontSize: 13, color: "#A1221A", textAlign: "center" }}>
            {unopenedPageText}
          </Typography>
          <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1 }}>
            <Button size="small" variant="outlined" color="error" onClick={unopenedPage.onReopen}>
              重新打开支付页面
            </Button>
            <Button size="small" variant="outlined" color="error" onClick={unopenedPage.onShowQr}>
              显示二维码
            </Button>
          </Box>
        </Box>
      )}
      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5, width: "100%", mt: 1 }}>
        <Button variant="outlined" onClick={onCancel} disabled={checking}>
          取消支付
        </Button>
        <BusyButton
          variant="contained"
          disableElevation
          busy={checking}
          busyLabel="正在确认支付结果"
          onClick={onDone}
        >
          已完成支付
        </BusyButton>
      </Box>
    </Box>
  );
}
