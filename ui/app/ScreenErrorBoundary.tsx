// Catches a screen that fails to render and shows a recovery screen in its place instead of an
// empty window: the user goes back to the home screen or loads the page again. The failure is
// logged. Moving to another route starts over.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { ScreenFrame } from "../components/Layout";
import { kitColors } from "../components/palette";
import { hostLog } from "../host/log";

interface BoundaryProps {
  /** The route shown: a new one starts over. */
  routeKey: string;
  onHome: () => void;
  children: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  /** The route the failure happened on. */
  failedOn: string | null;
}

class Boundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failed: false, failedOn: null };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    if (state.failed && state.failedOn === null) {
      return { failedOn: props.routeKey };
    }
    if (state.failed && state.failedOn !== props.routeKey) {
      return { failed: false, failedOn: null };
    }
    return null;
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    const where = info.componentStack?.trim().split("\n")[0]?.trim() ?? "";
    hostLog("error", `screen failed to render: ${error.name}: ${error.message}${where ? ` (${where})` : ""}`);
  }

  private readonly home = () => {
    this.setState({ failed: false, failedOn: null });
    this.props.onHome();
  };

  override render(): ReactNode {
    if (!this.state.failed) {
      return this.props.children;
    }
    return <RecoveryScreen onHome={this.home} />;
  }
}

export function RecoveryScreen({ onHome }: { onHome: () => void }) {
  return (
    <ScreenFrame labelledBy="recovery-title">
      <Box sx={{ display: "grid", justifyItems: "center", gap: 1.5, px: 3, pt: 16, textAlign: "center" }}>
        <Typography id="recovery-title" component="h1" sx={{ fontSize: 20, fontWeight: 700 }}>
          页面出现问题
        </Typography>
        <Typography sx={{ fontSize: 14, color: kitColors.secondary }}>
          这个页面暂时无法显示。您可以返回首页，或重新载入页面。
        </Typography>
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5, width: "100%", mt: 2 }}>
          <Button variant="outlined" onClick={() => window.location.reload()}>
            重新载入
          </Button>
          <Button variant="contained" disableElevation onClick={onHome}>
            返回首页
          </Button>
        </Box>
      </Box>
    </ScreenFrame>
  );
}

/** The boundary around the route stage, starting over on every new route. */
export function ScreenErrorBoundary({ children }: { children: ReactNode }) {
  const location = useLocation();
  const navigate = useNavigate();
  return (
    <Boundary
      routeKey={location.pathname}
      onHome={() => void navigate("/", { replace: true, state: { tab: "home" } })}
    >
      {children}
    </Boundary>
  );
}
