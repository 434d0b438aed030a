// The line list ("/lines"): the account's lines by region, the public addresses, a test of every
// line through the engine, and the choice of a line, which goes back home and switches to it.
import Box from "@mui/material/Box";
import Tooltip from "@mui/material/Tooltip";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useLostSession } from "../../app/signOut";
import { useShallow } from "zustand/react/shallow";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { KeyboardTabs } from "../../components/KeyboardTabs";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { NoticeLine } from "../../components/NoticeLine";
import { PullToRefresh } from "../../components/PullToRefresh";
import { EmptyState, ErrorState, LoadingState, BusyButton } from "../../components/Status";
import { useNotice } from "../../components/useNotice";
import type { LineTestResult } from "../../core/latency";
import { parseSelectedLine, serializeLine, type BoardLine } from "../../core/lines";
import {
  accountQueries,
  useSubscribeQuery,
  useUserOrdersQuery,
  useUserPlansQuery,
} from "../../services/accountQueries";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { AddressPanel } from "./AddressPanel";
import { LineRows } from "./LineRows";
import { useLinesDeps } from "./linesDeps";
import {
  ALL_TAB,
  emptyState,
  friendlyErrorText,
  ipv6LineIds,
  keptTag,
  lineTabs,
  linesOfTab,
  waitWhileConnecting,
} from "./rules";
import { usePublicAddresses } from "./usePublicAddresses";

const NOTICE_MS = 4000;
const TEST_CONCURRENCY = 8;
const TEST_TIMEOUT_MS = 5000;

export function LinesScreen() {
  const deps = useLinesDeps();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notice = useNotice(NOTICE_MS);
  const { authData, clientToken, selectedLineJson } = useSessionStore(
    useShallow((s) => ({
      authData: s.authData,
      clientToken: s.clientToken,
      selectedLineJson: s.selectedLineJson,
    })),
  );
  const running = useConnectionStore((s) => s.running);
  const selectedId = useMemo(() => parseSelectedLine(selectedLineJson)?.id ?? null, [selectedLineJson]);

  const signedIn = authData.trim() !== "";
  const servers = useQuery({
    queryKey: ["userServers", authData] as const,
    queryFn: () => deps.fetchUserServers(authData),
    enabled: signedIn,
    staleTime: 0,
    retry: false,
    refetchOnWindowFocus: false,
  });
  const subscribe = useSubscribeQuery();
  const plans = useUserPlansQuery();
  const orders = useUserOrdersQuery();
  const lines = useMemo(() => servers.data ?? [], [servers.data]);
  // A session the service refused ends here too (disconnecting first), as on the home screen.
  useLostSession([servers.error, subscribe.error]);
  const loading = servers.isFetching;
  const errorText = !signedIn
    ? "尚未登录或登录已失效"
    : servers.isError && !servers.isFetching
      ? friendlyErrorText(servers.error, "无法取得线路列表")
      : null;

  // Lines whose first hop is an IPv6 address; any failure leaves none.
  const lineIds = lines.map((line) => line.id).join(",");
  const ipv6 = useQuery({
    queryKey: ["ipv6Lines", clientToken, lineIds] as const,
    queryFn: async () => {
      const last = useConnectionStore.getState().lastSubscribeBody;
      const body = last !== null && last.trim() !== "" ? last : await deps.fetchSubscribe(clientToken);
      return ipv6LineIds(lines, body);
    },
    enabled: lines.length > 0 && clientToken.trim() !== "",
    staleTime: Infinity,
    retry: false,
    refetchOnWindowFocus: false,
  });
  const ipv6Ids = useMemo(
    () => (ipv6.isSuccess ? ipv6.data : new Set<number>()),
    [ipv6.isSuccess, ipv6.data],
  );

  const { addresses, lookup, idle } = usePublicAddresses((text) => notice.show(text, "error"));
  const lookedUp = useRef(false);
  useEffect(() => {
    if (lookedUp.current) return;
    lookedUp.current = true;
    void lookup();
  }, [lookup]);
  const noIpv6 = addresses.done && !addresses.loading && addresses.ipv6 === null;
  const warnIds = noIpv6 ? ipv6Ids : new Set<number>();

  const [tag, setTag] = useState(ALL_TAB);
  const shownTag = keptTag(lines, tag);
  const shown = useMemo(() => linesOfTab(lines, shownTag), [lines, shownTag]);

  const [results, setResults] = useState<ReadonlyMap<number, LineTestResult>>(new Map());
  const [testing, setTesting] = useState(false);
  const [dialogLine, setDialogLine] = useState<BoardLine | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  async function reloadLines(): Promise<void> {
    if (!signedIn) return;
    const result = await servers.refetch();
    if (result.isSuccess) {
      setResults(new Map());
      setTag((current) => keptTag(result.data, current));
    }
  }

  function close() {
    void navigate("/", { state: { tab: "home" } });
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented && dialogLine === null) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  function choose(line: BoardLine) {
    void navigate("/", { state: { tab: "home", urlTestLineId: line.id } });
    useConnectionStore
      .getState()
      .switchLine(serializeLine(line))
      .catch(() => undefined); // the home screen shows the store's message
  }

  function pick(line: BoardLine) {
    if (noIpv6 && ipv6Ids.has(line.id)) setDialogLine(line);
    else choose(line);
  }

  // A test over a connection of its own that is still running when the screen closes: the
  // temporary connection ends as the screen goes, so home never shows "已连接" over a tunnel that
  // is about to be torn down.
  const temporaryTest = useRef<{ abandoned: boolean } | null>(null);
  useEffect(
    () => () => {
      const test = temporaryTest.current;
      if (test === null) return;
      test.abandoned = true;
      temporaryTest.current = null;
      const connection = useConnectionStore.getState();
      if (connection.running || connection.connecting) {
        connection.disconnect().catch(() => undefined); // the store keeps its own message
      }
    },
    [],
  );

  async function testLines() {
    notice.clear();
    setTesting(true);
    setResults(new Map());
    let temporary = false;
    const test = { abandoned: false };
    try {
      await idle();
      await waitWhileConnecting(() => useConnectionStore.getState().connecting, deps);
      const store = useConnectionStore.getState();
      if (!store.running) {
        if (parseSelectedLine(useSessionStore.getState().selectedLineJson) === null) {
          throw new Error("请先选择一条线路后再进行线路检测");
        }
        temporary = true;
        temporaryTest.current = test;
        await store.connect();
        if (test.abandoned) return;
      }
      await deps.urlTestLines({
        lines,
        clientToken: useSessionStore.getState().clientToken,
        fetchSubscribe: deps.fetchSubscribe,
        concurrency: TEST_CONCURRENCY,
        timeoutMs: TEST_TIMEOUT_MS,
        onProgress: (id, result) => setResults((current) => new Map(current).set(id, result)),
      });
    } catch (error) {
      if (!test.abandoned) notice.show(friendlyErrorText(error, "线路检测失败"), "error");
    } finally {
      if (temporaryTest.current === test) temporaryTest.current = null;
      if (temporary && !test.abandoned) {
        const after = useConnectionStore.getState();
        if (after.running || after.connecting) {
          try {
            await after.disconnect();
          } catch (error) {
            notice.show(friendlyErrorText(error, "线路检测完成，但恢复断线状态失败"), "error");
          }
        }
      }
      setTesting(false);
    }
  }

  async function refresh() {
    if (loading || testing || refreshing) return;
    setRefreshing(true);
    try {
      await Promise.all([
        reloadLines(),
        lookup(),
        queryClient.refetchQueries({ queryKey: accountQueries.subscribe(authData).queryKey, exact: true }),
        queryClient.refetchQueries({ queryKey: accountQueries.userOrders(authData).queryKey, exact: true }),
        queryClient.refetchQueries({ queryKey: accountQueries.userPlans(authData).queryKey, exact: true }),
      ]);
    } finally {
      setRefreshing(false);
    }
  }

  const testDisabled = testing || loading || errorText !== null || lines.length === 0;
  const testButton = (
    <BusyButton
      size="small"
      variant="text"
      busy={testing}
      busyLabel="正在检测线路"
      disabled={testDisabled}
      onClick={() => void testLines()}
      sx={{ fontSize: 14, fontWeight: 600, minWidth: 0, px: 1 }}
    >
      检测线路
    </BusyButton>
  );

  let body;
  if (errorText !== null) {
    body = <ErrorState text={errorText} onRetry={() => void reloadLines()} />;
  } else if (lines.length === 0) {
    const state = emptyState({
      linesLoading: loading || servers.isPending,
      sub: subscribe.data,
      subLoading: subscribe.isPending && subscribe.fetchStatus !== "idle",
      plans: plans.data,
      plansLoading: plans.isPending && plans.fetchStatus !== "idle",
      orders: orders.data,
    });
    switch (state.kind) {
      case "loading":
        body = <LoadingState label="正在载入线路" />;
        break;
      case "none":
        body = <EmptyState text="暂无线路" />;
        break;
      case "buy":
        body = (
          <EmptyState
            text="请先购买订阅后使用线路"
            action={{ label: "去购买", onClick: () => void navigate("/plan") }}
          />
        );
        break;
      case "renew":
        body = (
          <EmptyState
            text="订阅已过期，请续费后使用线路"
            action={{
              label: "去续费",
              onClick: () =>
                void navigate("/plan", {
                  state: { renew: { planId: state.planId, periodKey: state.periodKey } },
                }),
            }}
          />
        );
        break;
      default:
        body = (
          <EmptyState
            text="订阅已过期，请续费后使用线路"
            action={{ label: "去选购套餐", onClick: () => void navigate("/plan") }}
          />
        );
    }
  } else {
    body = (
      <LineRows
        lines={shown}
        selectedId={selectedId}
        results={results}
        testing={testing}
        warnIds={warnIds}
        onChoose={pick}
        scrollKey={`${servers.dataUpdatedAt}|${shownTag}`}
      />
    );
  }

  return (
    <ScreenFrame labelledBy="lines-title" sx={{ height: "100vh", minHeight: 0 }}>
      <TopBar
        title="选择线路"
        titleId="lines-title"
        onBack={close}
        backLabel="关闭"
        end={
          running ? (
            testButton
          ) : (
            <Tooltip title="检测时会临时连接已选线路">
              <span>{testButton}</span>
            </Tooltip>
          )
        }
      />
      <Box sx={{ px: 2, pb: 1 }}>
        <AddressPanel addresses={addresses} />
      </Box>
      {lines.length > 0 && errorText === null && (
        <KeyboardTabs label="线路地区分类" tabs={lineTabs(lines)} value={shownTag} onChange={setTag} />
      )}
      <PullToRefresh
        factor={0.5}
        maxPx={80}
        thresholdPx={80}
        refreshing={refreshing}
        disabled={loading || testing}
        onRefresh={() => void refresh()}
        spinnerLabel="正在刷新线路"
      >
        <Box sx={{ px: 2, pt: 1.5, pb: 3 }}>{body}</Box>
      </PullToRefresh>
      <ConfirmDialog
        open={dialogLine !== null}
        title="当前网络没有 IPv6"
        text="检测到您当前的网络没有 IPv6。您可以致电宽带运营商申请分配 IPv6，一般当天即可开通。是否仍要继续选择这条 IPv6 线路？"
        cancelLabel="取消"
        confirmLabel="继续选择"
        onCancel={() => setDialogLine(null)}
        onConfirm={() => {
          const line = dialogLine;
          setDialogLine(null);
          if (line) choose(line);
        }}
      />
      <NoticeLine notice={notice.notice} onClose={notice.clear} closeLabel="关闭提示" />
    </ScreenFrame>
  );
}
