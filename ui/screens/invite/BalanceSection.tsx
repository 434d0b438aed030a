// The commission balance with its count-up number and the "转入" button.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { kitColors } from "../../components/palette";
import { cubicBezier, useCountUp } from "../../components/useCountUp";
import { cnyText } from "../profile/rules";

const standardEasing = cubicBezier(0.4, 0, 0.2, 1);

export function BalanceSection({
  balanceCents,
  transferring,
  onTransfer,
}: {
  balanceCents: number;
  transferring: boolean;
  onTransfer: () => void;
}) {
  const shown = useCountUp(balanceCents, { durationMs: 600, easing: standardEasing });
  const canTransfer = balanceCents > 0 && !transferring;
  return (
    <Box
      component="section"
      aria-label="当前剩余佣金"
      sx={{
        p: 2.5,
        borderRadius: "12px",
        color: "#FFFFFF",
        background: "linear-gradient(135deg, #D81B60 0%, #FF5C8D 100%)",
        display: "grid",
        gap: 1,
      }}
    >
      <Typography sx={{ fontSize: 14, opacity: 0.9 }}>当前剩余佣金</Typography>
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 1 }}>
        <Typography
          aria-label={`当前剩余佣金 ${cnyText(balanceCents)}`}
          sx={{ fontSize: 30, fontWeight: 700, fontVariantNumeric: "tabular-nums" }}
        >
          {cnyText(Math.round(shown))}
        </Typography>
        <Button
          variant="contained"
          disabled={!canTransfer}
          aria-label={canTransfer ? "转入佣金到账户余额" : "转入佣金，不可用"}
          onClick={onTransfer}
          sx={{
            bgcolor: "#FFFFFF",
            color: kitColors.primary,
            fontWeight: 600,
            "&:hover": { bgcolor: "#FDE7EF" },
            "&.Mui-disabled": { bgcolor: "rgba(255,255,255,0.5)", color: "rgba(216,27,96,0.6)" },
          }}
        >
          转入
        </Button>
      </Box>
      <Typography sx={{ fontSize: 12, opacity: 0.9 }}>可于结算后转入账户余额，或用于抵扣订单。</Typography>
    </Box>
  );
}
