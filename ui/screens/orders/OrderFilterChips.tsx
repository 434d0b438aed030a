// The filter chips: a group of checkbox-like chips, one selected at a time.
import Box from "@mui/material/Box";
import Chip from "@mui/material/Chip";
import { orderFilters, type OrderFilter } from "./rules";

export function OrderFilterChips({
  value,
  onChange,
}: {
  value: OrderFilter;
  onChange: (value: OrderFilter) => void;
}) {
  return (
    <Box
      role="group"
      aria-label="按订单状态筛选"
      sx={{ display: "flex", gap: 1, flexWrap: "wrap", px: 2, pb: 1.5 }}
    >
      {orderFilters.map((filter) => {
        const checked = filter.value === value;
        return (
          <Chip
            key={filter.value}
            role="checkbox"
            aria-checked={checked}
            label={filter.label}
            clickable
            onClick={() => onChange(filter.value)}
            color={checked ? "primary" : "default"}
            variant={checked ? "filled" : "outlined"}
            sx={{ bgcolor: checked ? undefined : "#FFFFFF", fontSize: 13 }}
          />
        );
      })}
    </Box>
  );
}
