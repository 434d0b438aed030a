// The detail view of the support screen: the conversation and, while the ticket is open, the
// reply bar and "完结".
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import type { TicketDetail } from "../../account";
import { TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { ErrorState, LoadingState } from "../../components/Status";
import { MessageList } from "./MessageList";
import { ReplyBar } from "./ReplyBar";
import { TicketsPullArea } from "./TicketsPullArea";
import { isTicketOpen, untitledSubject } from "./rules";
import type { LoadState } from "./useTicketLoads";

export interface TicketDetailViewProps {
  detail: LoadState<TicketDetail>;
  /** The subject known from the list, shown until the detail is there. */
  subject: string;
  sending: boolean;
  onBack: () => void;
  onRetry: () => void;
  onRefresh: () => void;
  onSend: (text: string) => void;
  onCloseTicket: () => void;
}

export function TicketDetailView(p: TicketDetailViewProps) {
  const ticket = p.detail.data;
  const open = ticket !== null && isTicketOpen(ticket);
  const title = (ticket ? ticket.subject.trim() : p.subject.trim()) || untitledSubject;
  let body;
  if (p.detail.error !== null) {
    body = <ErrorState text={p.detail.error} onRetry={p.onRetry} />;
  } else if (ticket === null) {
    body = <LoadingState label="正在加载工单详情" />;
  } else {
    body = (
      <TicketsPullArea refreshing={p.detail.loading} onRefresh={p.onRefresh}>
        <MessageList messages={ticket.messages} />
      </TicketsPullArea>
    );
  }
  return (
    <>
      <TopBar
        title={title}
        onBack={p.onBack}
        end={
          open ? (
            <Button size="small" color="primary" onClick={p.onCloseTicket}>
              完结
            </Button>
          ) : undefined
        }
      />
      <Box sx={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>{body}</Box>
      {ticket !== null &&
        (open ? (
          <ReplyBar sending={p.sending} onSend={p.onSend} />
        ) : (
          <Typography
            sx={{
              textAlign: "center",
              fontSize: 13,
              color: kitColors.secondary,
              py: 2,
              bgcolor: "#FFFFFF",
              borderTop: `1px solid ${kitColors.divider}`,
            }}
          >
            工单已完结，无法继续回复
          </Typography>
        ))}
    </>
  );
}
