// A row of tabs (role "tablist") that scrolls sideways when it is wider than the column. Left and
// Right move cyclically and select, Home selects the first tab and End the last; only the selected
// tab (or the first, when none is) is in the tab order.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import type { SxProps, Theme } from "@mui/material/styles";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { kitColors } from "./palette";
import { withSx } from "./sx";

export interface KeyboardTab {
  value: string;
  label: string;
}

export interface KeyboardTabsProps {
  /** Accessible label of the tab list. */
  label: string;
  tabs: KeyboardTab[];
  /** The selected tab's value; none selects no tab. */
  value: string | null;
  onChange: (value: string) => void;
  /** Id of the panel the tabs control. */
  controls?: string;
  /** Prefix of the tabs' ids: `${idPrefix}-${index}` (for a panel's aria-labelledby). */
  idPrefix?: string;
  sx?: SxProps<Theme>;
}

/** Index of the tab a key moves to from `index`, or null when the key does not move. */
export function tabIndexAfterKey(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowRight":
      return (index + 1) % count;
    case "ArrowLeft":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function KeyboardTabs({ label, tabs, value, onChange, controls, idPrefix, sx }: KeyboardTabsProps) {
  const list = useRef<HTMLDivElement | null>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const selectedIndex = tabs.findIndex((tab) => tab.value === value);
  const focusableIndex = selectedIndex >= 0 ? selectedIndex : 0;

  // Keep the selected tab in view inside the row.
  useEffect(() => {
    const row = list.current;
    const tab = selectedIndex >= 0 ? buttons.current[selectedIndex] : null;
    if (!row || !tab) return;
    const start = tab.offsetLeft;
    const end = start + tab.offsetWidth;
    if (start < row.scrollLeft) {
      row.scrollLeft = Math.max(0, start - 16);
    } else if (end > row.scrollLeft + row.clientWidth) {
      row.scrollLeft = end - row.clientWidth + 16;
    }
  }, [selectedIndex]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = buttons.current.findIndex((button) => button === event.target);
    const to = tabIndexAfterKey(event.key, from >= 0 ? from : focusableIndex, tabs.length);
    const tab = to === null ? undefined : tabs[to];
    if (to === null || !tab) return;
    event.preventDefault();
    buttons.current[to]?.focus();
    if (tab.value !== value) {
      onChange(tab.value);
    }
  };

  return (
    <Box
      ref={list}
      role="tablist"
      aria-label={label}
      aria-orientation="horizontal"
      onKeyDown={onKeyDown}
      sx={withSx(
        {
          display: "flex",
          gap: 0.5,
          px: 1,
          overflowX: "auto",
          overflowY: "hidden",
          scrollbarWidth: "none",
          "&::-webkit-scrollbar": { display: "none" },
          borderBottom: `1px solid ${kitColors.divider}`,
          flex: "0 0 auto",
        },
        sx,
      )}
    >
      {tabs.map((tab, index) => {
        const selected = index === selectedIndex;
        return (
          <ButtonBase
            key={tab.value}
            ref={(button: HTMLButtonElement | null) => {
              buttons.current[index] = button;
            }}
            id={idPrefix ? `${idPrefix}-${index}` : undefined}
            role="tab"
            aria-selected={selected}
            aria-controls={controls}
            tabIndex={index === focusableIndex ? 0 : -1}
            onClick={() => {
              if (!selected) onChange(tab.value);
            }}
            sx={{
              position: "relative",
              flex: "0 0 auto",
              minHeight: 44,
              px: 1.5,
              fontSize: 15,
              fontWeight: selected ? 600 : 400,
              color: selected ? kitColors.primary : kitColors.secondary,
              whiteSpace: "nowrap",
              transition: "color 150ms",
              "&::after": {
                content: '""',
                position: "absolute",
                left: 12,
                right: 12,
                bottom: 0,
                height: 3,
                borderRadius: 2,
                bgcolor: selected ? kitColors.primary : "transparent",
              },
              "&.Mui-focusVisible": {
                outline: `2px solid ${kitColors.primary}`,
                outlineOffset: -2,
                borderRadius: 1,
              },
            }}
          >
            {tab.label}
          </ButtonBase>
        );
      })}
    </Box>
  );
}
