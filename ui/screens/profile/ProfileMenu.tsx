// The menu card of the profile tab: one row per account feature, with a count badge where there
// is something waiting.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { Fragment } from "react";
import { kitColors } from "../../components/palette";
import { menuRowLabel } from "./rules";

export interface MenuRow {
  title: string;
  icon: string;
  onSelect: () => void;
  count?: number;
  badgeText?: (count: number) => string;
}

export function ProfileMenu({ rows }: { rows: MenuRow[] }) {
  return (
    <Paper component="nav" aria-label="账号功能" elevation={0} sx={{ overflow: "hidden" }}>
      {rows.map((row, i) => (
        <Fragment key={row.title}>
          {i > 0 && <Box aria-hidden sx={{ height: "1px", bgcolor: kitColors.divider, ml: 7 }} />}
          <MenuRowButton row={row} />
        </Fragment>
      ))}
    </Paper>
  );
}

function MenuRowButton({ row }: { row: MenuRow }) {
  const count = row.count ?? 0;
  return (
    <ButtonBase
      aria-label={menuRowLabel(row.title, count, row.badgeText)}
      onClick={row.onSelect}
      sx={{
        width: "100%",
        display: "flex",
        alignItems: "center",
        gap: 1.5,
        px: 2,
        py: 1.5,
        textAlign: "left",
      }}
    >
      <Box component="img" src={row.icon} alt="" sx={{ width: 28, height: 28, flexShrink: 0 }} />
      <Typography sx={{ flex: 1, fontSize: 15, color: kitColors.text }}>{row.title}</Typography>
      {count > 0 && (
        <Box
          aria-hidden
          sx={{
            minWidth: 20,
            height: 20,
            px: 0.75,
            borderRadius: "10px",
            bgcolor: kitColors.primary,
            color: "#FFFFFF",
            fontSize: 12,
            fontWeight: 600,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          {count}
        </Box>
      )}
      <Box aria-hidden component="span" sx={{ color: kitColors.secondary, fontSize: 20, lineHeight: 1 }}>
        ›
      </Box>
    </ButtonBase>
  );
}
