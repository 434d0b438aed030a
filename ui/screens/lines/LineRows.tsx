// The list "可用线路": one row per line with its flag, name, meta text, test result and selection
// mark. Up and Down move the focus between rows (stopping at the ends), Home and End jump to the
// first and last row.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { kitColors } from "../../components/palette";
import type { LineTestResult } from "../../core/latency";
import { lineMetaText, type BoardLine } from "../../core/lines";
import { CheckIcon } from "../login/icons";
import { homeColors } from "../home/colors";
import { Flag } from "../home/Flag";
import { resultText, rowDisplayName, rowLabel } from "./rules";

export interface LineRowsProps {
  lines: readonly BoardLine[];
  selectedId: number | null;
  results: ReadonlyMap<number, LineTestResult>;
  testing: boolean;
  /** Lines to mark as needing IPv6 the network does not have. */
  warnIds: ReadonlySet<number>;
  onChoose: (line: BoardLine) => void;
  /** Changes when the selected row should be brought to the middle (once per value). */
  scrollKey: string;
}

function ResultSlot({
  line,
  result,
  testing,
}: {
  line: BoardLine;
  result: LineTestResult | undefined;
  testing: boolean;
}) {
  if (result !== undefined) {
    const ok = typeof result === "number";
    return (
      <Typography
        component="span"
        sx={{
          fontSize: 12,
          fontWeight: 600,
          color: ok ? homeColors.availableText : homeColors.uncertainText,
        }}
      >
        {resultText(result)}
      </Typography>
    );
  }
  if (testing) {
    return (
      <CircularProgress
        size={14}
        thickness={5}
        aria-label={`正在检测${rowDisplayName(line)}的线路延迟`}
        sx={{ color: kitColors.muted }}
      />
    );
  }
  return null;
}

export function LineRows({
  lines,
  selectedId,
  results,
  testing,
  warnIds,
  onChoose,
  scrollKey,
}: LineRowsProps) {
  const list = useRef<HTMLUListElement>(null);
  const scrolledFor = useRef<string | null>(null);

  useEffect(() => {
    if (scrolledFor.current === scrollKey) return;
    const row = list.current?.querySelector<HTMLElement>('[data-selected="true"]');
    if (!row) return;
    scrolledFor.current = scrollKey;
    if (typeof row.scrollIntoView === "function") row.scrollIntoView({ block: "center" });
  }, [scrollKey, lines]);

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const rows = Array.from(list.current?.querySelectorAll<HTMLElement>("[data-line-row]") ?? []);
    const from = rows.findIndex((row) => row === document.activeElement);
    let to: number | null = null;
    if (event.key === "ArrowDown") to = Math.min(rows.length - 1, from + 1);
    else if (event.key === "ArrowUp") to = from < 0 ? 0 : Math.max(0, from - 1);
    else if (event.key === "Home") to = 0;
    else if (event.key === "End") to = rows.length - 1;
    if (to === null || rows.length === 0) return;
    event.preventDefault();
    rows[to]?.focus();
  };

  return (
    <Box
      component="ul"
      ref={list}
      aria-label="可用线路"
      onKeyDown={onKeyDown}
      sx={{ listStyle: "none", m: 0, p: 0, display: "grid", gap: 1 }}
    >
      {lines.map((line) => {
        const selected = line.id === selectedId;
        const meta = lineMetaText(line);
        return (
          <Box component="li" key={line.id}>
            <ButtonBase
              data-line-row=""
              data-selected={selected ? "true" : undefined}
              aria-label={rowLabel(line, {
                selected,
                warnNoIpv6: warnIds.has(line.id),
                result: results.get(line.id) ?? (testing ? "testing" : undefined),
              })}
              aria-current={selected ? "true" : undefined}
              onClick={() => onChoose(line)}
              sx={{
                width: "100%",
                display: "flex",
                alignItems: "center",
                gap: 1.5,
                px: 1.75,
                py: 1.5,
                borderRadius: "14px",
                textAlign: "left",
                bgcolor: "#FFFFFF",
                border: `1.5px solid ${selected ? kitColors.accent : "transparent"}`,
                boxShadow: "0 1px 2px rgba(27, 31, 42, 0.04)",
                "&.Mui-focusVisible": { outline: `2px solid ${kitColors.accent}`, outlineOffset: 2 },
              }}
            >
              <Box sx={{ display: "flex", opacity: line.isOnline ? 1 : 0.5 }}>
                <Flag line={line} size={28} />
              </Box>
              <Box sx={{ flex: 1, minWidth: 0 }}>
                <Typography
                  noWrap
                  sx={{
                    fontSize: 15,
                    fontWeight: 600,
                    color: line.isOnline ? kitColors.text : kitColors.secondary,
                  }}
                >
                  {rowDisplayName(line)}
                  {!line.isOnline && (
                    <Box
                      component="span"
                      sx={{ ml: 1, fontSize: 11, fontWeight: 400, color: homeColors.chipText }}
                    >
                      离线
                    </Box>
                  )}
                </Typography>
                <Typography noWrap sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.25 }}>
                  {meta}
                  {warnIds.has(line.id) ? " · 需要 IPv6" : ""}
                </Typography>
              </Box>
              <Box sx={{ minWidth: 56, display: "flex", justifyContent: "flex-end" }}>
                <ResultSlot line={line} result={results.get(line.id)} testing={testing} />
              </Box>
              <Box sx={{ width: 22, display: "flex", justifyContent: "center" }}>
                {selected && <CheckIcon aria-hidden sx={{ fontSize: 20, color: kitColors.accent }} />}
              </Box>
            </ButtonBase>
          </Box>
        );
      })}
    </Box>
  );
}
