// Shows the current notice. Each new notice (or a new duration) restarts the timer; the timer
// clears the notice only if it is still the one it was started for. Both live regions (polite
// status, assertive alert) are in the page from the start, empty until a notice comes: a region
// that arrives together with its text is often not announced at all. They sit outside the page
// root, so that a notice over an open sheet or dialog is announced.
import Box from "@mui/material/Box";
import Portal from "@mui/material/Portal";
import { Fragment, useEffect, useRef } from "react";
import { visuallyHiddenStyle } from "../components/Layout";
import { useStayExposed } from "../components/useStayExposed";
import { clearToast, useToastStore } from "../services/toast";

export function ToastView() {
  const message = useToastStore((s) => s.message);
  const tone = useToastStore((s) => s.tone);
  const durationMs = useToastStore((s) => s.durationMs);
  const sequence = useToastStore((s) => s.sequence);

  useEffect(() => {
    if (!message) {
      return;
    }
    const timer = setTimeout(() => clearToast(sequence), durationMs);
    return () => clearTimeout(timer);
  }, [message, durationMs, sequence]);

  const frame = useRef<HTMLDivElement | null>(null);
  useStayExposed(frame);
  const error = tone === "error";
  const shown = message ? message : null;
  return (
    <Portal>
      <Box
        ref={frame}
        className={shown ? "app-toast-frame" : "app-toast-idle"}
        sx={
          shown
            ? {
                position: "fixed",
                left: "50%",
                bottom: 32,
                transform: "translateX(-50%)",
                zIndex: 1400,
                maxWidth: "calc(100% - 48px)",
                px: 2,
                py: 1.25,
                borderRadius: 2,
                color: "#FFFFFF",
                bgcolor: error ? "error.main" : "rgba(33, 33, 33, 0.9)",
                fontSize: 14,
                textAlign: "center",
                boxShadow: 3,
                whiteSpace: "pre-line",
              }
            : visuallyHiddenStyle
        }
      >
        <Box
          component="span"
          className={shown && !error ? "app-toast" : undefined}
          role="status"
          aria-live="polite"
          aria-atomic="true"
        >
          {/* A new text node for each notice: the same text shown again is announced again. */}
          {shown && !error ? <Fragment key={sequence}>{shown}</Fragment> : ""}
        </Box>
        <Box
          component="span"
          className={shown && error ? "app-toast" : undefined}
          role="alert"
          aria-live="assertive"
          aria-atomic="true"
        >
          {shown && error ? <Fragment key={sequence}>{shown}</Fragment> : ""}
        </Box>
      </Box>
    </Portal>
  );
}
