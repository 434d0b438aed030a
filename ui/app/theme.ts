// The light theme of the component library.
import { createTheme } from "@mui/material/styles";

export const appTheme = createTheme({
  palette: {
    mode: "light",
    primary: { main: "#D81B60", dark: "#A00037", light: "#FF5C8D" },
    success: { main: "#4CAF50" },
    error: { main: "#F44336" },
    background: { default: "#F5F7FA", paper: "#FFFFFF" },
  },
  shape: { borderRadius: 12 },
  typography: {
    fontFamily: [
      '"Roboto"',
      '"Helvetica"',
      '"Arial"',
      '"PingFang SC"',
      '"Microsoft YaHei"',
      "sans-serif",
    ].join(","),
  },
});
