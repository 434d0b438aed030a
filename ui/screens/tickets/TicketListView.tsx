// The list view of the support screen.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import Typography from "@mui/material/Typography";
import type { TicketSummary } from "../../account";
import { TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { ErrorState, LoadingState } from "../../components/Status";
import { canStartTicket } from "./rules";
import { TicketCard } from "./TicketCard";
import { TicketsPullArea } from "./TicketsPullArea";
import type { LoadState } from "./useTicketLoads";

export interface TicketListViewProps {
  list: LoadState<TicketSummary[]>;
  now: Date;
  onBack: () => void;
  onRetry: () => void;
  onRefresh: () => void;
  onCreate: () => void;
  onOpen: (ticket: TicketSummary) => void;
}

export function TicketListView({
  list,
  now,
  onBack,
  onRetry,
  onRefresh,
  onCreate,
  onOpen,
}: TicketListViewProps) {
  const tickets = list.data ?? [];
  let body;
  if (list.error !== null) {
    body = <ErrorState text={list.error} onRetry={onRetry} />;
  } else if (list.data === null) {
    body = <LoadingState label="正在加载客服支持" />;
  } else {
    body = (
      <TicketsPullArea refreshing={list.loading} onRefresh={onRefresh}>
        <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1.5, p: 2 }}>
          {canStartTicket(tickets) && (
            <ButtonBase
              onClick={onCreate}
              sx={{
                p: 2,
                borderRadius: "12px",
                bgcolor: "#FFFFFF",
                border: `1px dashed ${kitColors.primary}`,
                color: kitColors.primary,
                fontSize: 15,
                fontWeight: 600,
                justifyContent: "center",
              }}
            >
              新增聊天
            </ButtonBase>
          )}
          {tickets.length === 0 && (
            <Typography sx={{ textAlign: "center", color: kitColors.secondary, py: 4 }}>暂无查询</Typography>
          )}
          {tickets.map((t) => (
            <TicketCard key={t.id} ticket={t} now={now} onOpen={() => onOpen(t)} />
          ))}
          {!list.loading && (
            <Typography sx={{ textAlign: "center", fontSize: 12, color: kitColors.secondary, py: 1 }}>
              加载完毕
            </Typography>
          )}
        </Box>
      </TicketsPullArea>
    );
  }
  return (
    <>
      <TopBar title="客服支持" onBack={onBack} />
      <Box sx={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>{body}</Box>
    </>
  );
}
