// One order in the list; pressing it opens the detail sheet.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import Typography from "@mui/material/Typography";
import type { OrderSummary } from "../../account";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";
import { OrderStatusChip } from "./OrderStatusChip";
import { orderCardLabel, orderTime, orderTitle } from "./rules";

export function OrderCard({ order, onOpen }: { order: OrderSummary; onOpen: () => void }) {
  return (
    <ButtonBase
      aria-label={orderCardLabel(order)}
      onClick={onOpen}
      sx={{
        display: "grid",
        gridTemplateColumns: "1fr auto",
        gap: 0.75,
        width: "100%",
        textAlign: "left",
        p: 2,
        bgcolor: "#FFFFFF",
        borderRadius: "12px",
        boxShadow: "0 1px 3px rgba(27, 31, 42, 0.06)",
      }}
    >
      <Typography noWrap sx={{ fontSize: 15, fontWeight: 600, color: "#1B1F2A" }}>
        {orderTitle(order)}
      </Typography>
      <Box sx={{ justifySelf: "end" }}>
        <OrderStatusChip status={order.status} />
      </Box>
      <Typography sx={{ fontSize: 12, color: "#6B7280", alignSelf: "end" }}>
        下单时间 · {orderTime(order.createdAtMillis)}
      </Typography>
      <Typography sx={{ justifySelf: "end", color: "#1B1F2A", fontVariantNumeric: "tabular-nums" }}>
        <Box component="span" sx={{ fontSize: 12, color: "#6B7280", mr: 0.5 }}>
          CN¥
        </Box>
        <Box component="span" sx={{ fontSize: 18, fontWeight: 700 }}>
          {yuanTwoDecimals(order.totalAmountCents)}
        </Box>
      </Typography>
    </ButtonBase>
  );
}
