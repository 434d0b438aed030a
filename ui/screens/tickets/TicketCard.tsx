// One ticket in the list: state chip, subject and last reply.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import Chip from "@mui/material/Chip";
import Typography from "@mui/material/Typography";
import type { TicketSummary } from "../../account";
import { kitColors } from "../../components/palette";
import { formatLastReply, isTicketOpen, ticketCardLabel, ticketStateLabel, ticketSubject } from "./rules";

export function TicketCard({
  ticket,
  now,
  onOpen,
}: {
  ticket: TicketSummary;
  now: Date;
  onOpen: () => void;
}) {
  const open = isTicketOpen(ticket);
  const state = ticketStateLabel(ticket);
  return (
    <ButtonBase
      aria-label={ticketCardLabel(ticket, now)}
      onClick={onOpen}
      sx={{
        width: "100%",
        display: "flex",
        alignItems: "center",
        gap: 1.5,
        p: 2,
        bgcolor: "#FFFFFF",
        borderRadius: "12px",
        textAlign: "left",
      }}
    >
      <Box sx={{ flex: 1, minWidth: 0, display: "grid", gap: 0.75 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <Chip
            size="small"
            label={state}
            aria-label={`工单状态：${state}`}
            sx={{
              fontWeight: 600,
              bgcolor: open ? "#FDE7EF" : "#F1F2F4",
              color: open ? "#A00037" : "#4B5563",
            }}
          />
          <Typography sx={{ fontSize: 15, fontWeight: 600, color: kitColors.text }} noWrap>
            {ticketSubject(ticket)}
          </Typography>
        </Box>
        <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>
          {`最后回复 · ${formatLastReply(ticket.updatedAtMillis, now)}`}
        </Typography>
      </Box>
      <Box component="span" title="查看" sx={{ color: kitColors.secondary, fontSize: 22, lineHeight: 1 }}>
        ›
      </Box>
    </ButtonBase>
  );
}
