// The large connect control between the upload and download speeds, with its hint below. While
// idle and disconnected a light sweeps over it now and then; a press while disconnected flashes
// the icon.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import CircularProgress from "@mui/material/CircularProgress";
import { keyframes } from "@mui/material/styles";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, useState, type Ref } from "react";
import { kitColors } from "../../components/palette";
import { usePrefersReducedMotion } from "../../components/useCountUp";
import { ArrowDownwardIcon, ArrowUpwardIcon, PowerIcon } from "./icons";
import { connectTexts, FIRST_SWEEP_MS, nextSweepDelayMs, sweepAngleDeg, type ConnectView } from "./rules";
import { usePageWork } from "../../services/windowVisibility";
import { useTrafficSpeeds } from "./useTrafficSpeeds";

const SWEEP_MS = 900;
const FLASH_MS = 300;

const sweepMove = keyframes`
  from { transform: translateX(-160%) rotate(var(--sweep-angle)); }
  to { transform: translateX(160%) rotate(var(--sweep-angle)); }
`;

/** A sweep now and then while `active`: first after 3 s, then after 800 ms plus 2.5 to 5.5 s. */
function useSweep(active: boolean): { key: number; angle: number } | null {
  const [sweep, setSweep] = useState<{ key: number; angle: number } | null>(null);
  useEffect(() => {
    if (!active) {
      setSweep(null);
      return undefined;
    }
    let timer = setTimeout(function run() {
      setSweep((s) => ({ key: (s?.key ?? 0) + 1, angle: sweepAngleDeg(Math.random()) }));
      timer = setTimeout(run, nextSweepDelayMs(Math.random()));
    }, FIRST_SWEEP_MS);
    return () => clearTimeout(timer);
  }, [active]);
  return sweep;
}

function Speed({ direction, text, visible }: { direction: "up" | "down"; text: string; visible: boolean }) {
  const Icon = direction === "up" ? ArrowUpwardIcon : ArrowDownwardIcon;
  return (
    <Box
      role="group"
      aria-label={direction === "up" ? "上传速度" : "下载速度"}
      aria-hidden={!visible}
      sx={{
        flex: 1,
        minWidth: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap: 0.25,
        visibility: visible ? "visible" : "hidden",
      }}
    >
      <Icon sx={{ fontSize: 18, color: direction === "up" ? "#22A06B" : kitColors.accent }} aria-hidden />
      <Typography
        className={`speed-${direction}`}
        sx={{
          fontSize: 14,
          fontWeight: 600,
          color: kitColors.text,
          fontVariantNumeric: "tabular-nums",
          whiteSpace: "nowrap",
        }}
      >
        {text}
      </Typography>
      <Typography sx={{ fontSize: 11, color: kitColors.secondary }}>
        {direction === "up" ? "上传" : "下载"}
      </Typography>
    </Box>
  );
}

export function ConnectControl({
  view,
  onPress,
  buttonRef,
  errorText = null,
}: {
  view: ConnectView;
  onPress: () => void;
  /** The round button itself (kept clear of the bars at the window's bottom). */
  buttonRef?: Ref<HTMLButtonElement>;
  /** The last connection action's failure, shown under the control until the next action. */
  errorText?: string | null;
}) {
  const reduced = usePrefersReducedMotion();
  const texts = connectTexts(view);
  const connected = view === "connected";
  const work = usePageWork();
  // While the window is hidden the stream is closed and no sweep is scheduled.
  const speeds = useTrafficSpeeds(connected && work.trafficStream);
  const sweep = useSweep(view === "disconnected" && !reduced && work.animations);
  const [flash, setFlash] = useState(0);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (flashTimer.current !== null) clearTimeout(flashTimer.current);
    },
    [],
  );

  function press() {
    if (view === "disconnected") {
      setFlash((n) => n + 1);
      if (flashTimer.current !== null) clearTimeout(flashTimer.current);
      flashTimer.current = setTimeout(() => setFlash(0), FLASH_MS);
    }
    onPress();
  }

  const ringColor = connected ? kitColors.accent : view === "connecting" ? "#8FA8FF" : "#C7D2FE";
  return (
    <Box
      component="section"
      className="connect-control"
      aria-label="连接控制"
      sx={{ display: "grid", justifyItems: "center", gap: 1.5, py: 1 }}
    >
      <Box sx={{ display: "flex", alignItems: "center", width: "100%", gap: 1 }}>
        <Speed direction="up" text={speeds.up} visible={connected} />
        <ButtonBase
          ref={buttonRef}
          onClick={press}
          disabled={view === "connecting"}
          aria-label={texts.ariaLabel}
          // The name says what a press does ("断开连接"); the state shown on the button ("已连接")
          // and a failure are read as its description.
          aria-describedby={
            [connected ? "connect-state" : "", errorText ? "connect-error" : ""].filter(Boolean).join(" ") ||
            undefined
          }
          sx={{
            position: "relative",
            overflow: "hidden",
            width: 148,
            height: 148,
            flexShrink: 0,
            borderRadius: "50%",
            flexDirection: "column",
            gap: 0.5,
            color: connected ? "#FFFFFF" : kitColors.accent,
            bgcolor: connected ? kitColors.accent : "#FFFFFF",
            border: `6px solid ${ringColor}`,
            boxShadow: connected
              ? "0 10px 30px rgba(51, 102, 255, 0.35)"
              : "0 8px 24px rgba(27, 31, 42, 0.08)",
            transition: reduced ? "none" : "background-color 300ms, box-shadow 300ms, border-color 300ms",
            "&.Mui-disabled": { color: kitColors.accent },
          }}
        >
          {sweep && (
            <Box
              key={sweep.key}
              aria-hidden
              style={{ ["--sweep-angle" as string]: `${sweep.angle}deg` }}
              sx={{
                position: "absolute",
                inset: "-20%",
                background:
                  "linear-gradient(90deg, transparent 35%, rgba(51, 102, 255, 0.16) 50%, transparent 65%)",
                animation: `${sweepMove} ${SWEEP_MS}ms ease-in-out forwards`,
                pointerEvents: "none",
              }}
            />
          )}
          {view === "connecting" ? (
            <CircularProgress size={34} thickness={4} sx={{ color: kitColors.accent }} aria-hidden />
          ) : (
            <PowerIcon
              aria-hidden
              sx={{
                fontSize: 40,
                opacity: flash > 0 ? 0.35 : 1,
                transform: flash > 0 && !reduced ? "scale(0.9)" : "none",
                transition: reduced ? "none" : `opacity ${FLASH_MS / 2}ms, transform ${FLASH_MS / 2}ms`,
              }}
            />
          )}
          <Typography id="connect-state" component="span" sx={{ fontSize: 16, fontWeight: 700 }}>
            {texts.label}
          </Typography>
        </ButtonBase>
        <Speed direction="down" text={speeds.down} visible={connected} />
      </Box>
      <Typography sx={{ fontSize: 12, color: kitColors.secondary, textAlign: "center" }}>
        {texts.hint}
      </Typography>
      {errorText && (
        <Typography
          id="connect-error"
          className="connect-error"
          sx={{ fontSize: 13, color: "#C62828", textAlign: "center", px: 2, whiteSpace: "pre-line" }}
        >
          {errorText}
        </Typography>
      )}
    </Box>
  );
}
