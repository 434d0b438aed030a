// The frame both sign-in screens share: a top bar with the back button and the version, the logo
// and the title, the form, and a row that switches to the other screen.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { appVersion } from "../../services/version";

export interface AuthFrameProps {
  title: string;
  titleId: string;
  onBack: () => void;
  prompt: string;
  switchLabel: string;
  onSwitch: () => void;
  children: ReactNode;
  /** Below the switch row. */
  footer?: ReactNode;
}

export function AuthFrame({
  title,
  titleId,
  onBack,
  prompt,
  switchLabel,
  onSwitch,
  children,
  footer,
}: AuthFrameProps) {
  return (
    <ScreenFrame labelledBy={titleId}>
      <TopBar title={`V${appVersion}`} titleAs="span" onBack={onBack} />
      <Box sx={{ px: 3, pt: 2, pb: 4, display: "flex", flexDirection: "column", gap: 2.5 }}>
        <Box sx={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 1.5 }}>
          <Box
            component="img"
            src="/brand/orvyn-logo.png"
            alt="ORVYN加速"
            sx={{ width: 88, height: 88, borderRadius: "22px", objectFit: "contain" }}
          />
          <Typography
            id={titleId}
            component="h1"
            sx={{ fontSize: 24, fontWeight: 700, color: kitColors.text }}
          >
            {title}
          </Typography>
        </Box>
        {children}
        <Box sx={{ display: "flex", justifyContent: "center", alignItems: "center", gap: 0.5 }}>
          <Typography sx={{ fontSize: 14, color: kitColors.secondary }}>{prompt}</Typography>
          <Button variant="text" size="small" onClick={onSwitch} sx={{ fontSize: 14, minWidth: 0 }}>
            {switchLabel}
          </Button>
        </Box>
        {footer}
      </Box>
    </ScreenFrame>
  );
}
