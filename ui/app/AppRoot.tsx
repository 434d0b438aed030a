// The page, from outside in: the query cache, the theme with its baseline reset, the hash router
// with the start-up component and the route stage (behind a boundary that shows a recovery
// screen for a screen that fails to render), and beside the router the notice view.
import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider } from "@mui/material/styles";
import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router";
import { queryClient } from "../services/queryClient";
import { RouteStage } from "./RouteStage";
import { ScreenErrorBoundary } from "./ScreenErrorBoundary";
import { Startup } from "./Startup";
import { appTheme } from "./theme";
import { ToastView } from "./ToastView";

export function AppRoot() {
  return (
    <QueryClientProvider client={queryClient}>
      <ThemeProvider theme={appTheme}>
        <CssBaseline />
        <HashRouter>
          <Startup>
            <ScreenErrorBoundary>
              <RouteStage />
            </ScreenErrorBoundary>
          </Startup>
        </HashRouter>
        <ToastView />
      </ThemeProvider>
    </QueryClientProvider>
  );
}
