// Shows the current notice. Each new notice (or a new duration) restarts the timer; the timer
// clears the notice only if it is still the one it was started for.
import Box from "@mui/material/Box";
import { useEffect } from "react";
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

  if (!message) {
    return null;
  }
  const error = tone === "error";
  return (
    <Box
      className="app-toast"
      role={error ? "alert" : "status"}
      aria-live={error ? "assertive" : "polite"}
      aria-atomic="true"
      sx={{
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
      }}
    >
      {message}
    </Box>
  );
}
