// "佣金记录": the commission entries loaded so far, and the button that loads the next page.
import Box from "@mui/material/Box";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import type { CommissionLogItem } from "../../account";
import { kitColors } from "../../components/palette";
import { BusyButton } from "../../components/Status";
import {
  commissionEntryLabel,
  commissionStateLabel,
  commissionSubtitle,
  logAmountText,
  maskEmail,
} from "./rules";

export interface CommissionLogProps {
  entries: CommissionLogItem[];
  total: number;
  more: boolean;
  loadingMore: boolean;
  onMore: () => void;
}

export function CommissionLog({ entries, total, more, loadingMore, onMore }: CommissionLogProps) {
  return (
    <Paper component="section" aria-labelledby="invite-log-title" elevation={0} sx={{ p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "baseline", justifyContent: "space-between", mb: 1 }}>
        <Typography id="invite-log-title" component="h2" sx={{ fontSize: 16, fontWeight: 600 }}>
          佣金记录
        </Typography>
        <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>{`共 ${total} 笔`}</Typography>
      </Box>
      {entries.length === 0 ? (
        <Typography sx={{ textAlign: "center", color: kitColors.secondary, fontSize: 14, py: 3 }}>
          暂无佣金记录
        </Typography>
      ) : (
        <Box component="ul" sx={{ listStyle: "none", m: 0, p: 0 }}>
          {entries.map((item, i) => (
            <Box
              component="li"
              key={i}
              aria-label={commissionEntryLabel(item)}
              sx={{
                display: "flex",
                alignItems: "center",
                gap: 1.5,
                py: 1.25,
                borderTop: i === 0 ? "none" : `1px solid ${kitColors.divider}`,
              }}
            >
              <Box aria-hidden sx={{ flex: 1, minWidth: 0 }}>
                <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
                  <Box
                    component="span"
                    sx={{
                      px: 0.75,
                      borderRadius: "4px",
                      fontSize: 11,
                      fontWeight: 600,
                      bgcolor: item.status === 1 ? "#E7F6EC" : "#FFF4E5",
                      color: item.status === 1 ? "#1B5E20" : "#8A4B00",
                    }}
                  >
                    {commissionStateLabel(item)}
                  </Box>
                  <Typography component="span" sx={{ fontSize: 14, color: kitColors.text }} noWrap>
                    {maskEmail(item.inviteeEmail)}
                  </Typography>
                </Box>
                <Typography sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.25 }}>
                  {commissionSubtitle(item)}
                </Typography>
              </Box>
              <Typography aria-hidden sx={{ fontSize: 15, fontWeight: 600, color: kitColors.primary }}>
                {logAmountText(item.amountCents)}
              </Typography>
            </Box>
          ))}
        </Box>
      )}
      {entries.length > 0 && more && (
        <BusyButton
          fullWidth
          variant="text"
          busy={loadingMore}
          busyLabel="正在载入更多佣金记录"
          aria-label="载入更多佣金记录"
          onClick={onMore}
          sx={{ mt: 1 }}
        >
          载入更多记录
        </BusyButton>
      )}
    </Paper>
  );
}
