// The reply bar of an open ticket: a growing input and the send button. Enter sends, unless Shift
// is held, the key repeats or an input method is composing.
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import { createSvgIcon } from "@mui/material/utils";
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { kitColors } from "../../components/palette";
import { enterSends, replyInputHeight, replyMaxHeightPx, replyMinHeightPx } from "./rules";

const SendIcon = createSvgIcon(<path d="M2.01 21 23 12 2.01 3 2 10l15 2-15 2z" />, "Send");

export function ReplyBar({ sending, onSend }: { sending: boolean; onSend: (text: string) => void }) {
  const [text, setText] = useState("");
  const input = useRef<HTMLTextAreaElement>(null);
  const canSend = text.trim() !== "" && !sending;

  useLayoutEffect(() => {
    const el = input.current;
    if (!el) {
      return;
    }
    el.style.height = "auto";
    const height = replyInputHeight(el.scrollHeight);
    el.style.height = `${height}px`;
    el.style.overflowY = el.scrollHeight > replyMaxHeightPx ? "auto" : "hidden";
  }, [text]);

  const send = () => {
    const message = text.trim();
    if (message === "" || sending) {
      return;
    }
    setText("");
    onSend(message);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) {
      return;
    }
    const event = {
      key: e.key,
      shiftKey: e.shiftKey,
      repeat: e.repeat,
      isComposing: e.nativeEvent.isComposing,
      keyCode: e.keyCode,
    };
    if (enterSends(event)) {
      e.preventDefault();
      send();
    } else if (e.repeat && !event.isComposing) {
      // A held Enter neither sends again nor fills the box with empty lines.
      e.preventDefault();
    }
  };

  return (
    <Box
      sx={{
        display: "flex",
        alignItems: "flex-end",
        gap: 1,
        p: 1.5,
        bgcolor: "#FFFFFF",
        borderTop: `1px solid ${kitColors.divider}`,
      }}
    >
      <Box
        component="textarea"
        ref={input}
        rows={1}
        value={text}
        placeholder="输入消息…"
        aria-label="输入消息"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
        sx={{
          flex: 1,
          resize: "none",
          minHeight: replyMinHeightPx,
          maxHeight: replyMaxHeightPx,
          boxSizing: "border-box",
          px: 1.5,
          py: 1.5,
          border: `1px solid ${kitColors.divider}`,
          borderRadius: "12px",
          font: "inherit",
          fontSize: 15,
          lineHeight: "20px",
          color: kitColors.text,
          bgcolor: kitColors.page,
          outline: "none",
          "&:focus": { borderColor: kitColors.primary },
        }}
      />
      <IconButton
        aria-label={sending ? "正在发送" : "发送"}
        disabled={!canSend}
        onClick={send}
        sx={{
          width: 46,
          height: 46,
          bgcolor: kitColors.primary,
          color: "#FFFFFF",
          "&:hover": { bgcolor: "#A00037" },
          "&.Mui-disabled": { bgcolor: "#F3B6CB", color: "#FFFFFF" },
        }}
      >
        {sending ? (
          <CircularProgress size={20} sx={{ color: "#FFFFFF" }} aria-hidden />
        ) : (
          <SendIcon fontSize="small" />
        )}
      </IconButton>
    </Box>
  );
}
