// The daily rows of the billing cycle as a table.
import Box from "@mui/material/Box";
import type { DailyRow } from "./rules";
import { isSpecialRate, rateText, rowLabel, tableBytes } from "./rules";

const cell = {
  px: 0.5,
  py: 1.1,
  fontSize: 12.5,
  textAlign: "right",
  whiteSpace: "nowrap",
  fontVariantNumeric: "tabular-nums",
} as const;

export function DailyTable({ rows }: { rows: readonly DailyRow[] }) {
  return (
    // A very narrow window scrolls the table rather than stretching the card.
    <Box sx={{ overflowX: "auto", mx: -0.5 }}>
      <Box
        component="table"
        aria-label="每日流量记录"
        sx={{ width: "100%", borderCollapse: "collapse", color: "#1B1F2A" }}
      >
        <Box component="thead">
          <Box component="tr" sx={{ borderBottom: "1px solid #E5E7EB" }}>
            {["日期", "上行", "下行", "倍率", "总计"].map((title, index) => (
              <Box
                component="th"
                scope="col"
                key={title}
                sx={{
                  ...cell,
                  fontWeight: 500,
                  color: "#6B7280",
                  fontSize: 12,
                  textAlign: index === 0 ? "left" : "right",
                }}
              >
                {title}
              </Box>
            ))}
          </Box>
        </Box>
        <Box component="tbody">
          {rows.map((row) => {
            const special = isSpecialRate(row.rate);
            return (
              <Box
                component="tr"
                key={row.recordAtSec}
                aria-label={rowLabel(row)}
                sx={{ borderBottom: "1px solid #F0F1F3" }}
              >
                <Box component="td" sx={{ ...cell, textAlign: "left", color: "#6B7280" }}>
                  {row.dateLabel}
                </Box>
                <Box component="td" sx={cell}>
                  {tableBytes(row.uploadBytes)}
                </Box>
                <Box component="td" sx={cell}>
                  {tableBytes(row.downloadBytes)}
                </Box>
                <Box
                  component="td"
                  className={special ? "rate-special" : undefined}
                  sx={{ ...cell, color: special ? "#B45309" : "#6B7280", fontWeight: special ? 700 : 400 }}
                >
                  {special ? (
                    <Box
                      component="span"
                      sx={{ bgcolor: "#FEF3C7", borderRadius: "6px", px: 0.75, py: 0.25 }}
                    >
                      {rateText(row.rate)}
                    </Box>
                  ) : (
                    rateText(row.rate)
                  )}
                </Box>
                <Box component="td" sx={{ ...cell, fontWeight: 600 }}>
                  {tableBytes(row.billedBytes)}
                </Box>
              </Box>
            );
          })}
        </Box>
      </Box>
    </Box>
  );
}
