// Colours of the connection screen beyond the kit's.
export const homeColors = {
  track: "#E8ECF2",
  chip: "#F0F2F7",
  low: "#FF2C2C",
  navSelected: "#111111",
  available: "#4CAF50",
  uncertain: "#F5A623",
  // Text in the hues above, dark enough to read (WCAG AA for small text on white and on the page);
  // the lighter shades stay on dots, bars and large figures.
  availableText: "#2E7D32",
  uncertainText: "#A15C00",
  lowText: "#C62828",
  /** Text on a chip (#F0F2F7) or a light accent tint. */
  chipText: "#5B6170",
  accentText: "#2952CC",
} as const;

/** Cards of the connection screen have 18 px corners. */
export const cardSx = {
  bgcolor: "#FFFFFF",
  borderRadius: "18px",
  boxShadow: "0 1px 2px rgba(27, 31, 42, 0.04), 0 4px 16px rgba(27, 31, 42, 0.04)",
} as const;
