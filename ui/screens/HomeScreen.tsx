// Placeholder until the home screen (connection tab and profile tab) is built. It already shows
// the update bar that both tabs carry.
import Typography from "@mui/material/Typography";
import { useLocation } from "react-router";
import { homeTabOf } from "../app/navigation";
import { AppUpdateBar } from "../app/UpdateBar";
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function HomeScreen() {
  const tab = homeTabOf(useLocation().state);
  return (
    <ScreenPlaceholder title="首页">
      <Typography data-tab={tab}>{tab === "profile" ? "我的" : "连接"}</Typography>
      <AppUpdateBar />
    </ScreenPlaceholder>
  );
}
