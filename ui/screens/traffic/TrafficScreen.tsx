// The traffic details screen ("/traffic"): the billing cycle's totals and one row per day, and
// the traffic reset for the cycle. Subscription and log are read directly, never cached.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useNavigate } from "react-router";
import { useSignOut } from "../../app/signOut";
import { fetchTrafficLog, getSubscribe } from "../../account";
import { HiddenButton, ScreenFrame, TopBar, VisuallyHidden } from "../../components/Layout";
import { DetachedNoticeLine } from "../../components/NoticeLine";
import { PullToRefresh } from "../../components/PullToRefresh";
import { EmptyState, ErrorState } from "../../components/Status";
import { useNotice } from "../../components/useNotice";
import { messageOr } from "../../components/payment/errorText";
import { PayOrderFlow } from "../../components/payment/PayOrderFlow";
import { PendingOrderDialog } from "../../components/payment/PendingOrderDialog";
import { ResetConfirmSheet } from "../../components/payment/ResetConfirmSheet";
import { invalidateAfterPayment } from "../../services/cache";
import { useSessionStore } from "../../stores/session";
import { DailyTable } from "./DailyTable";
import { billingCycle, canBuyReset, rowsPerPage, trafficRows } from "./rules";
import { TrafficSummaryCard } from "./TrafficSummaryCard";
import { useResetPurchase } from "./useResetPurchase";

const signedOutText = "尚未登录或登录已失效";

async function loadTraffic(authData: string) {
  const [subscription, entries] = await Promise.all([getSubscribe(authData), fetchTrafficLog(authData)]);
  return { subscription, entries, loadedAt: Date.now() };
}

export function TrafficScreen() {
  const navigate = useNavigate();
  const authData = useSessionStore((s) => s.authData);
  const signOut = useSignOut();
  const signedIn = authData.trim() !== "";
  const traffic = useQuery({
    queryKey: ["trafficDetails", authData],
    queryFn: () => loadTraffic(authData),
    enabled: signedIn,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const [visible, setVisible] = useState(rowsPerPage);
  const notice = useNotice(2500);

  const data = traffic.data;
  const loading = traffic.isFetching;
  const cycle = data ? billingCycle(data.subscription, new Date(data.loadedAt)) : null;
  const { rows, totals } =
    data && cycle
      ? trafficRows(data.entries, cycle)
      : { rows: [], totals: { uploadBytes: 0, downloadBytes: 0, billedBytes: 0 } };
  const canReset = data ? canBuyReset(data.subscription) : false;

  const errorKind: "auth" | "load" | null = !signedIn ? "auth" : traffic.isError && !loading ? "load" : null;
  const errorText =
    errorKind === "auth"
      ? signedOutText
      : errorKind === "load"
        ? messageOr(traffic.error, "流量明细载入失败")
        : null;

  const reload = () => void traffic.refetch();
  const reset = useResetPurchase({
    authData,
    planId: data?.subscription.planId ?? 0,
    canReset,
    showError: (text) => notice.show(text, "error"),
  });

  const paid = () => {
    reset.closePaySheet();
    reload();
    invalidateAfterPayment(authData);
    notice.show("支付成功，流量已重置");
  };

  const status = loading ? "流量明细载入中" : (errorText ?? `已载入 ${rows.length} 笔流量记录`);

  let body;
  if (loading && rows.length === 0 && !data) {
    body = (
      <Box sx={{ display: "flex", justifyContent: "center", py: 6 }}>
        <CircularProgress size={32} aria-hidden />
        <VisuallyHidden>载入中</VisuallyHidden>
      </Box>
    );
  } else if (errorText !== null && !loading) {
    body = (
      <ErrorState
        text={errorText}
        onRetry={() => {
          if (errorKind === "auth") {
            void signOut();
          } else {
            reload();
          }
        }}
      />
    );
  } else {
    body = (
      <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 2 }}>
        <TrafficSummaryCard cycle={cycle} totals={totals} canReset={canReset} onReset={reset.openConfirm} />
        <Typography sx={{ fontSize: 12, color: "#6B7280", lineHeight: 1.6, px: 0.5 }}>
          计费周期自结单日起算，每月结单日 00:00 重置。流量按日汇总，扣费总计 = (实际上行 + 实际下行) ×
          扣费倍率。
        </Typography>
        <Box
          component="section"
          aria-labelledby="traffic-daily-title"
          sx={{
            bgcolor: "#FFFFFF",
            borderRadius: "12px",
            p: 2,
            boxShadow: "0 1px 3px rgba(27, 31, 42, 0.06)",
          }}
        >
          <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", mb: 1 }}>
            <Typography id="traffic-daily-title" component="h2" sx={{ fontSize: 15, fontWeight: 600 }}>
              每日记录
            </Typography>
            <Typography sx={{ fontSize: 12, color: "#6B7280" }}>共 {rows.length} 笔</Typography>
          </Box>
          {rows.length === 0 ? (
            <EmptyState text="暂无流量记录" />
          ) : (
            <>
              <DailyTable rows={rows.slice(0, visible)} />
              {visible < rows.length && (
                <Button fullWidth onClick={() => setVisible((n) => n + rowsPerPage)} sx={{ mt: 1 }}>
                  载入更多记录
                </Button>
              )}
            </>
          )}
        </Box>
      </Box>
    );
  }

  return (
    <ScreenFrame labelledBy="traffic-title">
      <TopBar
        title="流量明细"
        titleId="traffic-title"
        onBack={() => void navigate("/", { state: { tab: "profile" } })}
      />
      <HiddenButton label="刷新流量明细" onClick={reload} />
      <VisuallyHidden role="status" aria-live="polite">
        {status}
      </VisuallyHidden>
      <PullToRefresh
        factor={0.45}
        maxPx={44}
        thresholdPx={36}
        refreshing={loading && data !== undefined}
        disabled={loading}
        onRefresh={reload}
        spinnerLabel="流量明细载入中"
        indicator="progress"
      >
        <Box sx={{ px: 2, pb: 4 }}>{body}</Box>
      </PullToRefresh>

      <ResetConfirmSheet
        open={reset.confirmOpen}
        creating={reset.creating}
        onCancel={reset.cancelConfirm}
        onConfirm={reset.confirm}
      />
      <PendingOrderDialog
        open={reset.pending !== null}
        message={reset.pending?.message ?? ""}
        cancelling={reset.pending?.cancelling ?? false}
        onBack={reset.forgetPending}
        onCancelOrder={reset.cancelPending}
      />
      <PayOrderFlow
        authData={authData}
        tradeNo={reset.payTradeNo}
        onClose={reset.closePaySheet}
        successText="流量已重置"
        onPaid={paid}
      />
      <DetachedNoticeLine notice={notice.notice} />
    </ScreenFrame>
  );
}
