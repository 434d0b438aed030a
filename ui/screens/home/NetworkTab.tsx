// The "网络" tab: notices, the selected line with the mode switches, the engine's local inbounds,
// the remaining traffic, the connect control and the service's web site. Connection work goes to
// the connection store; this tab decides when to call it and what to say afterwards.
import Box from "@mui/material/Box";
import { useQueryClient } from "@tanstack/react-query";
import { useMemo, useRef, useState, type RefObject } from "react";
import { useNavigate } from "react-router";
import { useLostSession } from "../../app/signOut";
import { useShallow } from "zustand/react/shallow";
import { HiddenButton } from "../../components/Layout";
import { PullToRefresh } from "../../components/PullToRefresh";
import { readableErrorText } from "../../services/errorText";
import type { NoticeControl } from "../../components/useNotice";
import { parseSelectedLine } from "../../core/lines";
import { accountQueries, useSubscribeQuery, useUserNoticesQuery } from "../../services/accountQueries";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { ConnectControl } from "./ConnectControl";
import { useHomeDeps } from "./homeDeps";
import { InboundsCard, useLocalInbounds } from "./InboundsCard";
import { useKeepClear } from "./keepClear";
import { LineCard } from "./LineCard";
import { NoticeCards } from "./NoticeCards";
import { connectPress, connectPressText, connectView, trafficFigures, type RenewState } from "./rules";
import { SiteLink } from "./SiteLink";
import { TrafficCard } from "./TrafficCard";
import { ElevationDialog, TunCard } from "./TunCard";
import { useSelectedLineTest } from "./useSelectedLineTest";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message.trim() : "";
}

export interface NetworkTabProps {
  notice: NoticeControl;
  /** What sticks to the window's bottom over the tab (update bar, navigation). */
  bottomBars?: RefObject<HTMLElement | null>;
  /** Changes when those bars change their height. */
  bottomBarsKey?: string;
}

export function NetworkTab({ notice, bottomBars, bottomBarsKey = "" }: NetworkTabProps) {
  const deps = useHomeDeps();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const session = useSessionStore(
    useShallow((s) => ({
      authData: s.authData,
      clientToken: s.clientToken,
      selectedLineJson: s.selectedLineJson,
      clashGlobal: s.clashGlobal,
      tunMode: s.tunMode,
    })),
  );
  const connection = useConnectionStore(
    useShallow((s) => ({ running: s.running, connecting: s.connecting, phase: s.phase })),
  );
  // The last action's failure stays on the connect card until the next action clears it, also
  // one that came before this screen was there to show its notice (the connect at start-up).
  const lastError = useConnectionStore((s) => (s.connecting ? null : s.errorMessage));
  const line = useMemo(() => parseSelectedLine(session.selectedLineJson), [session.selectedLineJson]);
  const subscribe = useSubscribeQuery();
  const notices = useUserNoticesQuery();
  // A session the service refused ends here too, as on the profile tab.
  useLostSession([subscribe.error, notices.error]);
  const figures = trafficFigures(subscribe.data);
  const lineStatus = useSelectedLineTest(line);
  const inbounds = useLocalInbounds({ ...connection, tunMode: session.tunMode });
  const [elevationOpen, setElevationOpen] = useState(false);
  const [refreshing, setRefreshing] = useState(false);

  const platform = deps.platform();
  const showTun = platform === "macos" || platform === "linux" || platform === "windows";
  const switchesDisabled = line === null || connection.connecting;
  const view = connectView(connection.running, connection.connecting);
  // The connect control stays clear of the bars at the bottom whenever something moves it (its
  // own state, the local inbounds card above it, the update bar).
  const controlRef = useRef<HTMLButtonElement | null>(null);
  const noBars = useRef<HTMLElement | null>(null);
  useKeepClear(controlRef, bottomBars ?? noBars, [view, inbounds.length, bottomBarsKey, lastError]);

  async function pressConnect() {
    const store = useConnectionStore.getState();
    switch (connectPress({ connecting: store.connecting, running: store.running, figures })) {
      case "ignore":
        return;
      case "disconnect":
        try {
          await store.disconnect();
          notice.show(connectPressText.disconnected);
        } catch (error) {
          notice.show(messageOf(error) || "断开连接失败", "error");
        }
        return;
      case "expired":
        notice.show(connectPressText.expired, "error");
        return;
      case "exhausted":
        notice.show(connectPressText.exhausted, "error");
        return;
      case "connect":
        try {
          await store.connect();
        } catch {
          return; // the store's message is shown as it is set
        }
        if (useConnectionStore.getState().running) notice.show(connectPressText.connected);
    }
  }

  async function changeGlobal(on: boolean) {
    try {
      await useSessionStore.getState().setClashGlobal(on);
    } catch (error) {
      notice.show(messageOf(error) || "切换模式失败", "error");
      return;
    }
    if (useConnectionStore.getState().running) {
      try {
        await useConnectionStore.getState().applyGlobalMode(on);
      } catch {
        return;
      }
    }
    notice.show(on ? "全局模式已开启" : "智能模式已开启");
  }

  async function changeTun(on: boolean) {
    if (on && platform === "windows") {
      let elevated = false;
      try {
        elevated = await deps.isElevated();
      } catch {
        elevated = false;
      }
      if (!elevated) {
        setElevationOpen(true);
        return;
      }
    }
    try {
      await useSessionStore.getState().setTunMode(on);
    } catch (error) {
      notice.show(messageOf(error) || "切换 TUN 模式失败", "error");
      return;
    }
    if (useConnectionStore.getState().running) {
      try {
        await useConnectionStore.getState().applyTunMode(on);
      } catch {
        return;
      }
    }
    notice.show(on ? "TUN 模式已开启" : "TUN 模式已关闭");
  }

  async function relaunchElevated() {
    setElevationOpen(false);
    try {
      const s = useSessionStore.getState();
      await s.setTunMode(true);
      await s.markTunConnectPending();
      await deps.relaunchAsAdmin();
    } catch (error) {
      notice.show(messageOf(error) || "提权重启失败", "error");
    }
  }

  async function refresh() {
    if (refreshing) return;
    setRefreshing(true);
    const refetch = (queryKey: readonly unknown[]) =>
      queryClient.refetchQueries({ queryKey, exact: true }, { throwOnError: true });
    try {
      await Promise.all([
        refetch(accountQueries.subscribe(session.authData).queryKey),
        refetch(["appVersion", session.clientToken]),
        refetch(accountQueries.userNotices(session.authData).queryKey),
        useConnectionStore.getState().refreshStatus(),
      ]);
      notice.show("已更新");
    } catch (error) {
      // Account reads fail with the relay's texts too ("connect_failed: …", "HTTP 502").
      notice.show(readableErrorText(error, "刷新失败"), "error");
    } finally {
      setRefreshing(false);
    }
  }

  const renew = (state: RenewState) => void navigate("/plan", { state: { renew: state } });

  return (
    <Box component="section" aria-label="网络" sx={{ minHeight: "100%" }}>
      <HiddenButton label="刷新首页" onClick={() => void refresh()} />
      <PullToRefresh
        factor={0.5}
        maxPx={72}
        thresholdPx={40}
        refreshing={refreshing}
        onRefresh={() => void refresh()}
        spinnerLabel="正在刷新"
        busyStatusText="正在刷新首页"
      >
        <Box sx={{ display: "grid", gap: 1.5, px: 2, pt: 2, pb: 2 }}>
          <NoticeCards notices={notices.data ?? []} />
          <LineCard
            line={line}
            status={lineStatus}
            onOpenLines={() => void navigate("/lines")}
            clashGlobal={session.clashGlobal}
            switchesDisabled={switchesDisabled}
            onGlobalChange={(on) => void changeGlobal(on)}
          />
          {showTun && (
            <TunCard
              tunMode={session.tunMode}
              disabled={switchesDisabled}
              onChange={(on) => void changeTun(on)}
            />
          )}
          <InboundsCard inbounds={inbounds} />
          <TrafficCard
            sub={subscribe.data}
            loading={subscribe.isPending && subscribe.fetchStatus !== "idle"}
            figures={figures}
            onOpen={() => void navigate("/traffic")}
            onRenew={renew}
          />
          <ConnectControl
            view={view}
            onPress={() => void pressConnect()}
            buttonRef={controlRef}
            errorText={lastError}
          />
          <SiteLink url={deps.siteUrl} />
        </Box>
      </PullToRefresh>
      <ElevationDialog
        open={elevationOpen}
        onCancel={() => setElevationOpen(false)}
        onConfirm={() => void relaunchElevated()}
      />
    </Box>
  );
}
