// The selected line with its live test status (a button that opens the line list), and the
// global-mode row below it.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import CircularProgress from "@mui/material/CircularProgress";
import Switch from "@mui/material/Switch";
import Typography from "@mui/material/Typography";
import type { BoardLine } from "../../core/lines";
import { lineMetaText } from "../../core/lines";
import { kitColors } from "../../components/palette";
import { cardSx, homeColors } from "./colors";
import { Flag } from "./Flag";
import { ChevronRightIcon, PublicIcon } from "./icons";
import { lineCardLabel, lineDisplayName, lineTestStatusText, type LineTestStatus } from "./rules";

// The status in its colour: "可用" green, "不确定可用" amber (a dot in the status colour and the
// text in a darker shade of it, to stay readable).
function StatusTag({ status }: { status: LineTestStatus }) {
  const [dot, text] =
    status === "available"
      ? [homeColors.available, homeColors.availableText]
      : status === "uncertain"
        ? [homeColors.uncertain, homeColors.uncertainText]
        : [kitColors.muted, kitColors.secondary];
  return (
    <Box
      component="span"
      sx={{ display: "inline-flex", alignItems: "center", gap: 0.5, color: text, fontSize: 12 }}
    >
      {status === "testing" && <CircularProgress size={10} thickness={6} sx={{ color: kitColors.muted }} />}
      {status !== "testing" && (
        <Box component="span" sx={{ width: 6, height: 6, borderRadius: "50%", bgcolor: dot }} />
      )}
      {lineTestStatusText(status)}
    </Box>
  );
}

export interface LineCardProps {
  line: BoardLine | null;
  status: LineTestStatus | null;
  onOpenLines: () => void;
  clashGlobal: boolean;
  switchesDisabled: boolean;
  onGlobalChange: (on: boolean) => void;
}

export function LineCard({
  line,
  status,
  onOpenLines,
  clashGlobal,
  switchesDisabled,
  onGlobalChange,
}: LineCardProps) {
  const meta = line ? lineMetaText(line) : "";
  return (
    <Box sx={{ ...cardSx, p: 1.5, display: "grid", gap: 1.5 }}>
      <ButtonBase
        onClick={onOpenLines}
        aria-label={lineCardLabel(line, status)}
        sx={{
          display: "flex",
          alignItems: "center",
          gap: 1.5,
          px: 1.5,
          py: 1.25,
          borderRadius: "14px",
          textAlign: "left",
          justifyContent: "flex-start",
          bgcolor: line ? homeColors.chip : kitColors.accent,
          color: line ? kitColors.text : "#FFFFFF",
        }}
      >
        {line ? <Flag line={line} /> : <PublicIcon aria-hidden sx={{ fontSize: 26 }} />}
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            <Typography noWrap sx={{ fontSize: 16, fontWeight: 600 }}>
              {line ? lineDisplayName(line) : "选择线路"}
            </Typography>
            {line && status && <StatusTag status={status} />}
          </Box>
          {meta !== "" && (
            <Typography noWrap sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.25 }}>
              {meta}
            </Typography>
          )}
        </Box>
        <ChevronRightIcon aria-hidden sx={{ color: line ? kitColors.muted : "#FFFFFF" }} />
      </ButtonBase>
      <Box sx={{ display: "flex", alignItems: "flex-start", gap: 1, px: 0.5 }}>
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1, flexWrap: "wrap" }}>
            <Typography sx={{ fontSize: 15, fontWeight: 600, color: kitColors.text }}>全局模式</Typography>
            <Box
              component="span"
              sx={{
                fontSize: 11,
                px: 1,
                py: 0.25,
                borderRadius: "10px",
                bgcolor: clashGlobal ? "rgba(51, 102, 255, 0.1)" : homeColors.chip,
                color: clashGlobal ? homeColors.accentText : homeColors.chipText,
              }}
            >
              {clashGlobal ? "已启动全局模式" : "现在是智能模式"}
            </Box>
          </Box>
          <Typography sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.5 }}>
            开始全局模式时，国内站/应用全走代理
          </Typography>
        </Box>
        <Switch
          checked={clashGlobal}
          disabled={switchesDisabled}
          onChange={(_event, checked) => onGlobalChange(checked)}
          slotProps={{ input: { "aria-label": "全局模式" } }}
          sx={switchSx}
        />
      </Box>
    </Box>
  );
}

/** The screen's switches use the accent colour. */
export const switchSx = {
  "& .MuiSwitch-switchBase.Mui-checked": { color: "#FFFFFF" },
  "& .MuiSwitch-switchBase.Mui-checked + .MuiSwitch-track": { bgcolor: kitColors.accent, opacity: 1 },
} as const;
