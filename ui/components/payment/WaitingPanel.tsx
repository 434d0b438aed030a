// Shown while the payment of an order is awaited: a spinner, the seconds waited and two buttons
// whose meaning belongs to the screen.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";

export interface WaitingPanelProps {
  elapsedSeconds: number;
  onCancel: () => void;
  onDone: () => void;
}

export function WaitingPanel({ elapsedSeconds, onCancel, onDone }: WaitingPanelProps) {
  return (
    <Box sx={{ display: "grid", justifyItems: "center", gap: 2, py: 3 }}>
      <CircularProgress aria-label="等待支付结果" size={40} />
      <Typography role="status" sx={{ fontSize: 15, color: "#1B1F2A" }}>
        等待支付中… ({elapsedSeconds}秒)
      </Typography>
      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5, width: "100%", mt: 1 }}>
        <Button variant="outlined" onClick={onCancel}>
          取消支付
        </Button>
        <Button variant="contained" disableElevation onClick={onDone}>
          已完成支付
        </Button>
      </Box>
    </Box>
  );
}
