// An order's amounts: the title, the amount rows, a divider and the amount to pay.
import Box from "@mui/material/Box";
import Divider from "@mui/material/Divider";
import Typography from "@mui/material/Typography";
import type { OrderDetail } from "../../account";
import { orderSummaryRows, orderSummaryTitle } from "./orderSummary";
import { summaryAmount } from "./priceFormat";

function Row({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <Box sx={{ display: "flex", justifyContent: "space-between", gap: 2, py: 0.5 }}>
      <Typography
        sx={{ fontSize: 14, color: strong ? "#1B1F2A" : "#6B7280", fontWeight: strong ? 600 : 400 }}
      >
        {label}
      </Typography>
      <Typography
        sx={{
          fontSize: strong ? 18 : 14,
          fontWeight: strong ? 700 : 500,
          color: strong ? "primary.main" : "#1B1F2A",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        {value}
      </Typography>
    </Box>
  );
}

export function OrderSummaryBlock({ detail }: { detail: OrderDetail }) {
  return (
    <Box
      component="section"
      aria-label="订单信息"
      sx={{ bgcolor: "#FFFFFF", borderRadius: "12px", border: "1px solid #E5E7EB", px: 2, py: 1.5 }}
    >
      <Typography component="h3" sx={{ fontSize: 16, fontWeight: 600, color: "#1B1F2A", mb: 1 }}>
        {orderSummaryTitle(detail)}
      </Typography>
      {orderSummaryRows(detail).map((row) => (
        <Row key={row.label} label={row.label} value={summaryAmount(row.cents)} />
      ))}
      <Divider sx={{ my: 1, borderColor: "#E5E7EB" }} />
      <Row label="支付" value={summaryAmount(detail.totalAmountCents)} strong />
    </Box>
  );
}
