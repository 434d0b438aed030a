// The list "可用线路": one row per line with its flag, name, meta text, test result and selection
// mark. Up and Down move the focus between rows (stopping at the ends), Home and End jump to the
// first and last row.
import CircularProgress from "@mui/material/CircularProgress";
import { useEffect, useRef, type CSSProperties, type KeyboardEvent } from "react";
import { kitColors } from "../../components/palette";
import type { LineTestResult } from "../../core/latency";
import { lineMetaText, type BoardLine } from "../../core/lines";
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
      <span className={`line-row__result-text line-row__result-text--${ok ? "ok" : "uncertain"}`}>
        {resultText(result)}
      </span>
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

/**
 * The kit's colours for the rows' style sheet (lineRows.css, which the entry loads with the page's
 * one style sheet), set once on the list.
 */
const rowColors = {
  "--line-accent": kitColors.accent,
  "--line-text": kitColors.text,
  "--line-secondary": kitColors.secondary,
  "--line-chip-text": homeColors.chipText,
  "--line-available": homeColors.availableText,
  "--line-uncertain": homeColors.uncertainText,
} as CSSProperties;

/** The selection mark (the kit's check icon, drawn without its per-element styles). */
function Check() {
  return (
    <svg className="line-row__check" viewBox="0 0 24 24" aria-hidden focusable="false">
      <path d="M9 16.17 4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z" />
    </svg>
  );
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
    <ul ref={list} aria-label="可用线路" onKeyDown={onKeyDown} className="line-rows" style={rowColors}>
      {lines.map((line) => {
        const selected = line.id === selectedId;
        const meta = lineMetaText(line);
        return (
          <li key={line.id}>
            <button
              type="button"
              className="line-row"
              data-line-row=""
              data-selected={selected ? "true" : undefined}
              aria-label={rowLabel(line, {
                selected,
                warnNoIpv6: warnIds.has(line.id),
                result: results.get(line.id) ?? (testing ? "testing" : undefined),
              })}
              aria-current={selected ? "true" : undefined}
              onClick={() => onChoose(line)}
            >
              <span className={`line-row__flag${line.isOnline ? "" : " line-row__flag--offline"}`}>
                <Flag line={line} size={28} />
              </span>
              <span className="line-row__text">
                <span className={`line-row__name${line.isOnline ? "" : " line-row__name--offline"}`}>
                  {rowDisplayName(line)}
                  {!line.isOnline && <span className="line-row__offline">离线</span>}
                </span>
                <span className="line-row__meta">
                  {meta}
                  {warnIds.has(line.id) ? " · 需要 IPv6" : ""}
                </span>
              </span>
              <span className="line-row__result">
                <ResultSlot line={line} result={results.get(line.id)} testing={testing} />
              </span>
              <span className="line-row__mark">{selected && <Check />}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
