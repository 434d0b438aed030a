// The colours of the screens' visual language, for the places the theme's palette has no slot.
export const kitColors = {
  page: "#F5F7FA",
  surface: "#FFFFFF",
  primary: "#D81B60",
  accent: "#3366FF",
  text: "#1B1F2A",
  secondary: "#6B7280",
  muted: "#9CA3AF",
  divider: "#E5E7EB",
} as const;

/** The width of the phone-like column every screen is laid out in. */
export const columnMaxWidth = 390;
