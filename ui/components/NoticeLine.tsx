// Shows a screen's notice near the bottom of the column: an error as an assertive alert, anything
// else as a polite status, always announced as a whole. Both live regions are in the page from
// the start, empty until a notice comes: a region that arrives together with its text is often
// not announced at all. An optional close button sits beside the announced text, outside it.
import Box from "@mui/material/Box";
import IconButton from "@mui/material/IconButton";
import Portal from "@mui/material/Portal";
import { Fragment, useRef } from "react";
import { CloseIcon } from "./icons";
import { visuallyHiddenStyle } from "./Layout";
import { columnMaxWidth } from "./palette";
import type { Notice } from "./useNotice";
import { useStayExposed } from "./useStayExposed";

export interface NoticeLineProps {
  notice: Notice | null;
  /** Distance from the bottom of the window in pixels; 32 by default. */
  bottom?: number;
  /** With this, the line carries a small close button labelled `closeLabel` ("关闭" by default). */
  onClose?: () => void;
  closeLabel?: string;
}

export function NoticeLine({ notice, bottom = 32, onClose, closeLabel = "关闭" }: NoticeLineProps) {
  const frame = useRef<HTMLDivElement | null>(null);
  useStayExposed(frame);
  const error = notice?.tone === "error";
  const text = notice?.text ?? "";
  return (
    <Box
      ref={frame}
      className={notice ? "notice-line" : "notice-line-idle"}
      sx={
        notice
          ? {
              position: "fixed",
              left: "50%",
              bottom,
              transform: "translateX(-50%)",
              zIndex: 1500,
              display: "flex",
              alignItems: "center",
              width: "max-content",
              maxWidth: `min(${columnMaxWidth - 48}px, calc(100% - 48px))`,
              pl: 2,
              pr: onClose ? 0.75 : 2,
              py: 1.25,
              borderRadius: 2,
              color: "#FFFFFF",
              bgcolor: error ? "error.main" : "rgba(27, 31, 42, 0.9)",
              fontSize: 14,
              lineHeight: 1.5,
              textAlign: "center",
              boxShadow: 3,
              whiteSpace: "pre-line",
              pointerEvents: onClose ? "auto" : "none",
            }
          : visuallyHiddenStyle
      }
    >
      <Box
        component="span"
        role="status"
        aria-live="polite"
        aria-atomic="true"
        sx={notice && !error ? { flex: "1 1 auto", minWidth: 0 } : undefined}
      >
        {/* A new text node for each notice: the same text shown again is announced again. */}
        {notice && !error ? <Fragment key={notice.key}>{text}</Fragment> : ""}
      </Box>
      <Box
        component="span"
        role="alert"
        aria-live="assertive"
        aria-atomic="true"
        sx={error ? { flex: "1 1 auto", minWidth: 0 } : undefined}
      >
        {notice && error ? <Fragment key={notice.key}>{text}</Fragment> : ""}
      </Box>
      {onClose && notice && (
        <IconButton
          aria-label={closeLabel}
          size="small"
          onClick={onClose}
          sx={{ color: "inherit", p: 0.25, ml: 1 }}
        >
          <CloseIcon sx={{ fontSize: 18 }} />
        </IconButton>
      )}
    </Box>
  );
}

/**
 * A notice line rendered outside the screen's tree, so that a notice shown over an open sheet or
 * dialog is not hidden from assistive technology with the rest of the page.
 */
export function DetachedNoticeLine(props: NoticeLineProps) {
  return (
    <Portal>
      <NoticeLine {...props} />
    </Portal>
  );
}
