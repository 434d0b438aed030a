// An order's state as a small coloured chip.
import Chip from "@mui/material/Chip";
import { orderState, orderStateLabel, type OrderState } from "./rules";

const colours: Record<OrderState, { fg: string; bg: string }> = {
  pending: { fg: "#B45309", bg: "#FEF3C7" },
  completed: { fg: "#15803D", bg: "#DCFCE7" },
  cancelled: { fg: "#4B5563", bg: "#F3F4F6" },
};

export function OrderStatusChip({ status }: { status: number }) {
  const colour = colours[orderState(status)];
  return (
    <Chip
      size="small"
      label={orderStateLabel(status)}
      sx={{ color: colour.fg, bgcolor: colour.bg, fontWeight: 600, fontSize: 12, height: 22 }}
    />
  );
}
