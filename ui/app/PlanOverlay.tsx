// The plan screen as a layer over the screen it was opened from.
import Box from "@mui/material/Box";
import type { ReactNode } from "react";
import { useBodyLock, useFocusOnClose } from "./bodyLock";

export function PlanOverlay({
  scrollY,
  returnFocusId,
  children,
}: {
  scrollY: number | undefined;
  returnFocusId: string | undefined;
  children: ReactNode;
}) {
  useBodyLock(scrollY);
  useFocusOnClose(returnFocusId);
  return (
    <Box
      className="plan-overlay"
      sx={{
        position: "fixed",
        inset: 0,
        zIndex: 1200,
        overflowY: "auto",
        bgcolor: "background.default",
        // While the plan screen fades out, the screen below shows through instead of a blank page.
        transition: "background-color 300ms ease",
        "&:has(.plan-leaving)": { bgcolor: "transparent" },
      }}
    >
      {children}
    </Box>
  );
}
