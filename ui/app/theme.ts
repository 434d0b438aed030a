// The light theme of the component library, with the screens' text and divider colours. The font
// list ends with a CJK face that Linux desktops carry, so Chinese text never falls back to a
// font without the glyphs.
import { createTheme } from "@mui/material/styles";

export const appTheme = createTheme({
  palette: {
    mode: "light",
    primary: { main: "#D81B60", dark: "#A00037", light: "#FF5C8D" },
    success: { main: "#4CAF50" },
    error: { main: "#F44336" },
    background: { default: "#F5F7FA", paper: "#FFFFFF" },
    text: { primary: "#1B1F2A", secondary: "#6B7280", disabled: "#9CA3AF" },
    divider: "#E5E7EB",
  },
  shape: { borderRadius: 12 },
  typography: {
    fontFamily: [
      '"Roboto"',
      '"Helvetica"',
      '"Arial"',
      '"PingFang SC"',
      '"Microsoft YaHei"',
      '"Noto Sans CJK SC"',
      "sans-serif",
    ].join(","),
    button: { textTransform: "none", fontWeight: 600 },
  },
  components: {
    MuiButton: { defaultProps: { disableElevation: true } },
  },
});
