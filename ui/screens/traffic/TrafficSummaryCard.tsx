// "本计费周期": the cycle's dates, closing days and the three totals.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import Typography from "@mui/material/Typography";
import { useRef } from "react";
import type { BillingCycle, TrafficTotals } from "./rules";
import { summaryBytes } from "./rules";
import { useFittedFontSize } from "./useFittedFontSize";

export interface TrafficSummaryCardProps {
  cycle: BillingCycle | null;
  totals: TrafficTotals;
  canReset: boolean;
  onReset: () => void;
}

function Figure({ label, bytes, strong }: { label: string; bytes: number; strong?: boolean }) {
  return (
    <Box sx={{ textAlign: "center", minWidth: 0 }}>
      <Typography sx={{ fontSize: 12, color: "#6B7280" }}>{label}</Typography>
      <Typography
        sx={{
          fontSize: 17,
          fontWeight: 700,
          color: strong ? "primary.main" : "#1B1F2A",
          fontVariantNumeric: "tabular-nums",
          whiteSpace: "nowrap",
        }}
      >
        {summaryBytes(bytes)}
      </Typography>
    </Box>
  );
}

export function TrafficSummaryCard({ cycle, totals, canReset, onReset }: TrafficSummaryCardProps) {
  const card = useRef<HTMLDivElement>(null);
  const range = cycle?.rangeText ?? "—";
  const { fontSize, measureRef } = useFittedFontSize(range, card);
  return (
    <Box
      component="section"
      aria-labelledby="traffic-cycle-title"
      sx={{ bgcolor: "#FFFFFF", borderRadius: "12px", p: 2, boxShadow: "0 1px 3px rgba(27, 31, 42, 0.06)" }}
    >
      <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "center", minHeight: 32 }}>
        <Typography
          id="traffic-cycle-title"
          component="h2"
          sx={{ fontSize: 14, color: "#6B7280", fontWeight: 600 }}
        >
          本计费周期
        </Typography>
        {canReset && (
          <Button size="small" variant="outlined" onClick={onReset} sx={{ borderRadius: 5, px: 1.5 }}>
            重置流量
          </Button>
        )}
      </Box>
      <Box ref={card} sx={{ position: "relative", mt: 1 }}>
        <Typography
          sx={{ fontSize, lineHeight: 1.25, fontWeight: 700, color: "#1B1F2A", whiteSpace: "nowrap" }}
        >
          {range}
        </Typography>
        <Box
          component="span"
          ref={measureRef}
          aria-hidden
          sx={{
            position: "absolute",
            visibility: "hidden",
            whiteSpace: "nowrap",
            fontWeight: 700,
            left: 0,
            top: 0,
            pointerEvents: "none",
          }}
        >
          {range}
        </Box>
      </Box>
      <Box role="group" aria-label="结单日信息" sx={{ display: "flex", gap: 1, flexWrap: "wrap", mt: 1.5 }}>
        <Chip
          size="small"
          label={`每月结单日 ${cycle?.closingDayLabel ?? "—"}日`}
          sx={{ bgcolor: "#F5F7FA" }}
        />
        <Chip
          size="small"
          label={`下次结单日 ${cycle?.nextClosingLabel ?? "—"}`}
          sx={{ bgcolor: "#F5F7FA" }}
        />
      </Box>
      <Box
        role="group"
        aria-label="本计费周期流量汇总"
        sx={{
          display: "grid",
          gridTemplateColumns: "repeat(3, 1fr)",
          gap: 1,
          mt: 2,
          pt: 1.5,
          borderTop: "1px solid #E5E7EB",
        }}
      >
        <Figure label="实际上行" bytes={totals.uploadBytes} />
        <Figure label="实际下行" bytes={totals.downloadBytes} />
        <Figure label="扣费总计" bytes={totals.billedBytes} strong />
      </Box>
    </Box>
  );
}
