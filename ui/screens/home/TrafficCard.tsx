// The account's remaining traffic: amount, percent, used of total, a progress bar and the reset or
// expiry date. The whole card opens the traffic details; a renewal or reset button sits above the
// figures when the plan needs one.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import ButtonBase from "@mui/material/ButtonBase";
import CircularProgress from "@mui/material/CircularProgress";
import LinearProgress from "@mui/material/LinearProgress";
import Typography from "@mui/material/Typography";
import type { SubscriptionInfo } from "../../account";
import { kitColors } from "../../components/palette";
import { useCountUp } from "../../components/useCountUp";
import { cardSx, homeColors } from "./colors";
import {
  formatBytesParts,
  isLowFraction,
  remainingPercentText,
  trafficAction,
  trafficFooter,
  usedText,
  type RenewState,
  type TrafficFigures,
} from "./rules";

export interface TrafficCardProps {
  sub: SubscriptionInfo | undefined;
  loading: boolean;
  figures: TrafficFigures;
  onOpen: () => void;
  onRenew: (renew: RenewState) => void;
}

export function TrafficCard({ sub, loading, figures, onOpen, onRenew }: TrafficCardProps) {
  // Both count up from 0 over 600 ms whenever they change (at once under reduced motion).
  const remaining = useCountUp(figures.remaining);
  const fraction = useCountUp(figures.fraction);
  const action = trafficAction(sub, figures);
  const amount = formatBytesParts(remaining);
  const low = isLowFraction(figures.fraction);
  const footer = sub ? trafficFooter(sub, figures.expired) : null;

  return (
    <Box sx={{ position: "relative" }}>
      <ButtonBase
        component="div"
        onClick={onOpen}
        sx={{ ...cardSx, display: "block", width: "100%", textAlign: "left", px: 2, pt: 1.75, pb: 1.5 }}
      >
        <Typography sx={{ fontSize: 13, color: kitColors.secondary }}>剩余可用</Typography>
        <Box sx={{ display: "flex", alignItems: "baseline", gap: 1, mt: 0.5, minHeight: 40 }}>
          {loading && !figures.known ? (
            <CircularProgress aria-label="正在载入流量" size={24} sx={{ color: kitColors.accent, my: 0.5 }} />
          ) : figures.known ? (
            <>
              <Typography
                component="span"
                sx={{
                  fontSize: 32,
                  fontWeight: 700,
                  lineHeight: 1.2,
                  fontVariantNumeric: "tabular-nums",
                  color: figures.remaining === 0 ? homeColors.low : kitColors.text,
                }}
              >
                {amount.value}
                <Box component="span" sx={{ fontSize: 16, fontWeight: 600, ml: 0.5 }}>
                  {amount.unit}
                </Box>
              </Typography>
              <Typography
                component="span"
                sx={{ fontSize: 13, fontWeight: 600, color: low ? homeColors.lowText : kitColors.accent }}
              >
                {remainingPercentText(fraction)}
              </Typography>
            </>
          ) : (
            <Typography
              component="span"
              sx={{ fontSize: 32, fontWeight: 700, lineHeight: 1.2, color: kitColors.secondary }}
            >
              --
            </Typography>
          )}
        </Box>
        {figures.known && (
          <Typography
            sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.5, fontVariantNumeric: "tabular-nums" }}
          >
            {usedText(figures)}
          </Typography>
        )}
        <LinearProgress
          variant="determinate"
          value={Math.round(fraction * 1000) / 10}
          aria-label="剩余流量比例"
          sx={{
            mt: 1.25,
            height: 6,
            borderRadius: "3px",
            bgcolor: homeColors.track,
            "& .MuiLinearProgress-bar": {
              borderRadius: "3px",
              bgcolor: low ? homeColors.low : kitColors.accent,
            },
          }}
        />
        {footer && (
          <Typography
            sx={{ fontSize: 12, mt: 1, color: footer.alert ? homeColors.lowText : kitColors.secondary }}
          >
            {footer.text}
          </Typography>
        )}
      </ButtonBase>
      {action && (
        <Button
          variant="contained"
          size="small"
          disableElevation
          onClick={() => onRenew(action.renew)}
          sx={{
            position: "absolute",
            top: 12,
            right: 12,
            borderRadius: "14px",
            px: 1.75,
            minWidth: 0,
            bgcolor: kitColors.accent,
            "&:hover": { bgcolor: "#2952CC" },
          }}
        >
          {action.label}
        </Button>
      )}
    </Box>
  );
}
