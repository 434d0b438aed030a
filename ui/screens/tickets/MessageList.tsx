// The conversation of a ticket, oldest first; it scrolls to the newest message whenever the
// number of messages changes.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useEffect, useRef } from "react";
import type { TicketMessage } from "../../account";
import { kitColors } from "../../components/palette";
import { formatMessageTime } from "./rules";

export function MessageList({ messages }: { messages: TicketMessage[] }) {
  const end = useRef<HTMLDivElement>(null);
  const count = messages.length;
  useEffect(() => {
    if (count > 0) {
      end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
    }
  }, [count]);

  if (count === 0) {
    return <Typography sx={{ textAlign: "center", color: kitColors.secondary, py: 6 }}>暂无消息</Typography>;
  }
  return (
    <Box component="ul" aria-label="工单消息" sx={{ listStyle: "none", m: 0, p: 2, display: "grid", gap: 2 }}>
      {messages.map((m) => (
        <Box
          component="li"
          key={m.id}
          sx={{ display: "flex", gap: 1, justifyContent: m.isMe ? "flex-end" : "flex-start" }}
        >
          {!m.isMe && (
            <Box
              aria-hidden
              sx={{
                width: 32,
                height: 32,
                borderRadius: "50%",
                bgcolor: "#E8EEFF",
                color: "#3366FF",
                fontSize: 14,
                fontWeight: 600,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                flexShrink: 0,
              }}
            >
              客
            </Box>
          )}
          <Box sx={{ maxWidth: "78%", display: "grid", gap: 0.5, justifyItems: m.isMe ? "end" : "start" }}>
            <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>
              {`${m.isMe ? "我" : "客服"} · ${formatMessageTime(m.createdAtMillis)}`}
            </Typography>
            <Box
              sx={{
                px: 1.5,
                py: 1,
                borderRadius: "14px",
                borderTopLeftRadius: m.isMe ? "14px" : "4px",
                borderTopRightRadius: m.isMe ? "4px" : "14px",
                bgcolor: m.isMe ? kitColors.primary : "#FFFFFF",
                color: m.isMe ? "#FFFFFF" : kitColors.text,
                fontSize: 15,
                lineHeight: 1.5,
                whiteSpace: "pre-wrap",
                wordBreak: "break-word",
              }}
            >
              {m.message}
            </Box>
          </Box>
        </Box>
      ))}
      <div ref={end} />
    </Box>
  );
}
