// Stands in for a screen that is not built yet, and says so on screen.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";

export function ScreenPlaceholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <Box component="main" className="screen-placeholder" sx={{ p: 3, display: "grid", gap: 2 }}>
      <Typography variant="h5" component="h1">
        {title}
      </Typography>
      <Typography color="text.secondary">此页面尚未实现（占位）</Typography>
      {children}
    </Box>
  );
}
