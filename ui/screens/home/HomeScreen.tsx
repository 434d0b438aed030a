// The home route "/": the "网络" tab (connection) and the "我的" tab (account), with the bottom
// navigation. The tab is kept for the page session; a navigation state `tab` selects one. The
// connection store's failures are shown here whichever tab is open.
import BottomNavigation from "@mui/material/BottomNavigation";
import BottomNavigationAction from "@mui/material/BottomNavigationAction";
import Box from "@mui/material/Box";
import { useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { UpdateBar } from "../../app/UpdateBar";
import { availableUpdate, useAppVersionRecord } from "../../app/updateCheck";
import { ScreenFrame, visuallyHiddenStyle } from "../../components/Layout";
import { NoticeLine } from "../../components/NoticeLine";
import { kitColors } from "../../components/palette";
import { useNotice } from "../../components/useNotice";
import { useConnectionStore } from "../../stores/connectionStore";
import { ProfileTab } from "../profile/ProfileTab";
import { homeColors } from "./colors";
import { PersonIcon, WifiIcon } from "./icons";
import { NetworkTab } from "./NetworkTab";
import { initialTab, TAB_STORAGE_KEY, type HomeTabIndex } from "./rules";

const NOTICE_MS = 2600;
const NAV_HEIGHT = 64;

function readStoredTab(): string | null {
  try {
    return sessionStorage.getItem(TAB_STORAGE_KEY);
  } catch {
    return null;
  }
}

function storeTab(tab: HomeTabIndex): void {
  try {
    sessionStorage.setItem(TAB_STORAGE_KEY, String(tab));
  } catch {
    // The tab is only a convenience.
  }
}

export function HomeScreen() {
  const location = useLocation();
  const [tab, setTab] = useState<HomeTabIndex>(() => initialTab(location.state, readStoredTab()));
  const notice = useNotice(NOTICE_MS);
  const update = availableUpdate(useAppVersionRecord());
  const { show } = notice;
  const bottomBars = useRef<HTMLDivElement | null>(null);

  // A later navigation to "/" that names a tab selects it.
  const namedTab = (location.state as { tab?: unknown } | null)?.tab;
  useEffect(() => {
    if (namedTab === "home" || namedTab === "profile") setTab(namedTab === "profile" ? 1 : 0);
  }, [namedTab, location.key]);

  useEffect(() => storeTab(tab), [tab]);

  useEffect(() => {
    void useConnectionStore
      .getState()
      .refreshStatus()
      .catch(() => undefined);
  }, []);

  useEffect(
    () =>
      useConnectionStore.subscribe((state, before) => {
        if (state.errorMessage !== null && state.errorMessage !== before.errorMessage) {
          show(state.errorMessage, "error");
        }
      }),
    [show],
  );

  return (
    <ScreenFrame labelledBy="home-title">
      <h1 id="home-title" style={visuallyHiddenStyle}>
        首页
      </h1>
      <Box sx={{ flex: 1 }}>
        {tab === 0 ? (
          <NetworkTab notice={notice} bottomBars={bottomBars} bottomBarsKey={update?.version ?? ""} />
        ) : (
          <ProfileTab />
        )}
      </Box>
      {/* In the flow at the end of the column and stuck to the window's bottom: it never covers
          the end of the content. */}
      <Box
        ref={bottomBars}
        className="home-bottom-bars"
        sx={{ position: "sticky", bottom: 0, zIndex: 5, bgcolor: kitColors.page }}
      >
        {tab === 0 && update !== null && (
          <Box sx={{ px: 1.5, pb: 1 }}>
            <UpdateBar record={update} />
          </Box>
        )}
        <Box
          component="nav"
          aria-label="底部导航"
          sx={{ borderTop: `1px solid ${kitColors.divider}`, bgcolor: "#FFFFFF" }}
        >
          <BottomNavigation
            showLabels
            value={tab}
            onChange={(_event, value: HomeTabIndex) => setTab(value)}
            sx={{
              height: NAV_HEIGHT,
              bgcolor: "transparent",
              "& .MuiBottomNavigationAction-root": { color: kitColors.secondary },
              "& .MuiBottomNavigationAction-root.Mui-selected": { color: homeColors.navSelected },
              "& .MuiBottomNavigationAction-label.Mui-selected": { fontSize: 12, fontWeight: 600 },
            }}
          >
            <BottomNavigationAction
              label="网络"
              value={0}
              icon={<WifiIcon />}
              aria-current={tab === 0 ? "page" : undefined}
            />
            <BottomNavigationAction
              label="我的"
              value={1}
              icon={<PersonIcon />}
              aria-current={tab === 1 ? "page" : undefined}
            />
          </BottomNavigation>
        </Box>
      </Box>
      <NoticeLine notice={notice.notice} bottom={NAV_HEIGHT + (tab === 0 && update !== null ? 80 : 24)} />
    </ScreenFrame>
  );
}
