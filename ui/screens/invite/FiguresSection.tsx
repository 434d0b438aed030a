// "推广业绩": four figures of the referral account.
import Box from "@mui/material/Box";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { kitColors } from "../../components/palette";
import { figureCellLabel, figureCells, type InviteFigures } from "./rules";

export function FiguresSection({ figures }: { figures: InviteFigures }) {
  return (
    <Paper component="section" aria-labelledby="invite-figures-title" elevation={0} sx={{ p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "baseline", justifyContent: "space-between", mb: 1.5 }}>
        <Typography id="invite-figures-title" component="h2" sx={{ fontSize: 16, fontWeight: 600 }}>
          推广业绩
        </Typography>
        <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>“分享美好，共赢收益”</Typography>
      </Box>
      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1 }}>
        {figureCells(figures).map((cell) => (
          <Box
            key={cell.label}
            role="group"
            aria-label={figureCellLabel(cell)}
            sx={{ p: 1.5, borderRadius: "8px", bgcolor: kitColors.page }}
          >
            <Box aria-hidden>
              <Typography component="span" sx={{ fontSize: 20, fontWeight: 700, color: kitColors.text }}>
                {cell.value}
              </Typography>
              <Typography component="span" sx={{ fontSize: 12, color: kitColors.secondary, ml: 0.5 }}>
                {cell.unit}
              </Typography>
              <Typography sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.25 }}>
                {cell.label}
              </Typography>
            </Box>
          </Box>
        ))}
      </Box>
    </Paper>
  );
}
