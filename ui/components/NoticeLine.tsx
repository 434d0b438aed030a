// Shows a screen's notice near the bottom of the column: an error as an assertive alert, anything
// else as a polite status, always announced as a whole.
import Box from "@mui/material/Box";
import type { Notice } from "./useNotice";
import { columnMaxWidth } from "./palette";

export interface NoticeLineProps {
  notice: Notice | null;
  /** Distance from the bottom of the window in pixels; 32 by default. */
  bottom?: number;
}

export function NoticeLine({ notice, bottom = 32 }: NoticeLineProps) {
  if (!notice) {
    return null;
  }
  const error = notice.tone === "error";
  return (
    <Box
      key={notice.key}
      className="notice-line"
      role={error ? "alert" : "status"}
      aria-live={error ? "assertive" : "polite"}
      aria-atomic="true"
      sx={{
        position: "fixed",
        left: "50%",
        bottom,
        transform: "translateX(-50%)",
        zIndex: 1500,
        width: "max-content",
        maxWidth: `min(${columnMaxWidth - 48}px, calc(100% - 48px))`,
        px: 2,
        py: 1.25,
        borderRadius: 2,
        color: "#FFFFFF",
        bgcolor: error ? "error.main" : "rgba(27, 31, 42, 0.9)",
        fontSize: 14,
        lineHeight: 1.5,
        textAlign: "center",
        boxShadow: 3,
        whiteSpace: "pre-line",
        pointerEvents: "none",
      }}
    >
      {notice.text}
    </Box>
  );
}
