// The orders screen ("/orders"): the user's orders newest first, filter chips, one order's detail
// in a sheet, cancelling and paying pending orders. The list is read directly (never cached).
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { fetchUserOrders } from "../../account";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { DetachedNoticeLine } from "../../components/NoticeLine";
import { PullToRefresh } from "../../components/PullToRefresh";
import { EmptyState, ErrorState, LoadingState } from "../../components/Status";
import { useNotice } from "../../components/useNotice";
import { messageOr } from "../../components/payment/errorText";
import { PayOrderFlow } from "../../components/payment/PayOrderFlow";
import { useSessionStore } from "../../stores/session";
import { OrderCard } from "./OrderCard";
import { OrderDetailSheet } from "./OrderDetailSheet";
import { OrderFilterChips } from "./OrderFilterChips";
import { filterOrders, newestFirst, type OrderFilter } from "./rules";

export function OrdersScreen() {
  const navigate = useNavigate();
  const authData = useSessionStore((s) => s.authData);
  const signedIn = authData.trim() !== "";
  const orders = useQuery({
    queryKey: ["orderList", authData],
    queryFn: async () => newestFirst(await fetchUserOrders(authData)),
    enabled: signedIn,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const [filter, setFilter] = useState<OrderFilter>("all");
  const [detailTradeNo, setDetailTradeNo] = useState<string | null>(null);
  const [payTradeNo, setPayTradeNo] = useState<string | null>(null);
  const notice = useNotice(2500);

  const list = orders.data ?? [];
  const loading = orders.isFetching;
  const reload = () => void orders.refetch();

  // A reload that brings a new newest order scrolls back to the top, unless a sheet is open.
  const newest = list[0]?.tradeNo ?? null;
  const shownNewest = useRef<string | null>(null);
  const scrollArea = useRef<HTMLDivElement>(null);
  const sheetOpen = detailTradeNo !== null || payTradeNo !== null;
  useEffect(() => {
    if (newest === shownNewest.current) {
      return;
    }
    const first = shownNewest.current === null;
    shownNewest.current = newest;
    if (!first && !sheetOpen) {
      const area = scrollArea.current;
      if (area) {
        area.scrollTop = 0;
      }
      window.scrollTo({ top: 0 });
    }
  }, [newest, sheetOpen]);

  const paid = () => {
    setPayTradeNo(null);
    reload();
    notice.show("支付成功");
  };

  let listArea;
  const error = !signedIn
    ? "请先登录"
    : orders.isError && !loading
      ? messageOr(orders.error, "无法加载订单列表")
      : null;
  const shown = filterOrders(list, filter);
  if (loading && list.length === 0) {
    listArea = <LoadingState label="正在载入订单" />;
  } else if (error !== null) {
    listArea = <ErrorState text={error} onRetry={reload} retryDisabled={!signedIn} />;
  } else if (shown.length === 0) {
    listArea = <EmptyState text="暂无订单" />;
  } else {
    listArea = (
      <>
        <Box component="ul" sx={{ listStyle: "none", m: 0, p: 0, display: "grid", gap: 1.25 }}>
          {shown.map((order) => (
            <Box component="li" key={order.tradeNo}>
              <OrderCard order={order} onOpen={() => setDetailTradeNo(order.tradeNo)} />
            </Box>
          ))}
        </Box>
        {!loading && (
          <Typography sx={{ fontSize: 12, color: "#6B7280", textAlign: "center", py: 2 }}>
            所有记录加载完毕
          </Typography>
        )}
      </>
    );
  }

  const listStatus = list.find((o) => o.tradeNo === detailTradeNo)?.status ?? 0;

  return (
    <ScreenFrame labelledBy="orders-title">
      <TopBar
        title="订单"
        titleId="orders-title"
        onBack={() => void navigate("/", { state: { tab: "profile" } })}
      />
      <OrderFilterChips value={filter} onChange={setFilter} />
      <PullToRefresh
        factor={0.5}
        maxPx={80}
        thresholdPx={80}
        refreshing={loading && list.length > 0}
        disabled={loading}
        onRefresh={reload}
        spinnerLabel="正在刷新订单"
        indicator="arrow-rotate"
        scrollRef={scrollArea}
      >
        <Box sx={{ px: 2, pb: 4 }}>{listArea}</Box>
      </PullToRefresh>

      <OrderDetailSheet
        authData={authData}
        tradeNo={detailTradeNo}
        listStatus={listStatus}
        onClose={() => setDetailTradeNo(null)}
        onCancelled={() => {
          setDetailTradeNo(null);
          reload();
          notice.show("订单已取消");
        }}
        onCancelFailed={(text) => notice.show(text, "error")}
        onPay={(tradeNo) => {
          setDetailTradeNo(null);
          setPayTradeNo(tradeNo);
        }}
      />
      <PayOrderFlow
        authData={authData}
        tradeNo={payTradeNo}
        onClose={() => setPayTradeNo(null)}
        successText="感谢您的订阅"
        onPaid={paid}
      />
      <DetachedNoticeLine notice={notice.notice} />
    </ScreenFrame>
  );
}
