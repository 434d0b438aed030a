// The plan screen ("/plan"): period tabs, the plan cards and the purchase. Opened over another
// screen it is a layer (see app/PlanOverlay); closing fades it out and goes back.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { KeyboardTabs } from "../../components/KeyboardTabs";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { PullToRefresh } from "../../components/PullToRefresh";
import { QrDialog } from "../../components/QrDialog";
import { EmptyState, ErrorState, LoadingState } from "../../components/Status";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { messageOr } from "../../components/payment/errorText";
import { PendingOrderDialog } from "../../components/payment/PendingOrderDialog";
import { ResetConfirmSheet } from "../../components/payment/ResetConfirmSheet";
import { planListPeriods } from "../../components/payment/periods";
import { planOverlayOf } from "../../app/navigation";
import { useUserPlansQuery } from "../../services/accountQueries";
import { useSessionStore } from "../../stores/session";
import { PlanCard } from "./PlanCard";
import { PurchaseSheet } from "./PurchaseSheet";
import { keptPeriod, renewAction, renewOf } from "./rules";
import { usePurchase } from "./usePurchase";

const leaveMs = 300;

export function PlanScreen() {
  const authData = useSessionStore((s) => s.authData);
  const plans = useUserPlansQuery();
  const location = useLocation();
  const navigate = useNavigate();
  const overlay = planOverlayOf(location);
  const purchase = usePurchase(authData);
  const closeButton = useRef<HTMLButtonElement>(null);

  const list = plans.data ?? [];
  const periods = planListPeriods(list);
  const [chosenTab, setChosenTab] = useState<string | null>(null);
  const selectedTab = keptPeriod(chosenTab, periods);
  if (plans.data !== undefined && selectedTab !== chosenTab) {
    setChosenTab(selectedTab);
  }

  // Leaving: fade out, then back to where the screen was opened from.
  const [leaving, setLeaving] = useState(false);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fromBackground = overlay !== null;
  const leave = () => {
    if (leaveTimer.current !== null) {
      return;
    }
    setLeaving(true);
    leaveTimer.current = setTimeout(() => {
      if (fromBackground) {
        void navigate(-1);
      } else {
        void navigate("/", { state: { tab: "profile" } });
      }
    }, leaveMs);
  };
  useEffect(
    () => () => {
      if (leaveTimer.current !== null) {
        clearTimeout(leaveTimer.current);
      }
    },
    [],
  );

  // Over a background the close button takes the focus.
  useEffect(() => {
    if (fromBackground) {
      closeButton.current?.focus();
    }
  }, [fromBackground]);

  // Escape closes the screen when no sheet or confirmation is open (those take Escape themselves).
  const sheetOpen = purchase.state.sheet !== null || purchase.state.resetPlan !== null;
  const leaveRef = useRef(leave);
  leaveRef.current = leave;
  useEffect(() => {
    if (sheetOpen) {
      return;
    }
    const onKey = (event: KeyboardEvent) => {
      const inDialog = event.target instanceof Element && event.target.closest('[role="dialog"]') !== null;
      if (event.key === "Escape" && !event.defaultPrevented && !inDialog) {
        leaveRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sheetOpen]);

  // A purchase asked for by another screen runs once per plan and period, when the list is there.
  const handledRenewals = useRef(new Set<string>());
  const purchaseRef = useRef(purchase);
  purchaseRef.current = purchase;
  useEffect(() => {
    const renew = renewOf(location.state);
    if (renew === null || !plans.isSuccess) {
      return;
    }
    const key = `${renew.planId}\u0000${renew.periodKey ?? ""}`;
    if (handledRenewals.current.has(key)) {
      return;
    }
    handledRenewals.current.add(key);
    const action = renewAction(plans.data, renew);
    if (action.kind === "profile") {
      void navigate("/", { replace: true, state: { tab: "profile" } });
      return;
    }
    if (action.kind === "home") {
      void navigate("/", { replace: true });
      return;
    }
    if (action.kind === "reset") {
      purchaseRef.current.openResetConfirm(action.plan);
    } else {
      setChosenTab(action.period);
      purchaseRef.current.open(action.plan, action.period, action.period);
    }
    // The request is done: keep only the background fields in the history entry.
    const background = planOverlayOf(location);
    void navigate("/plan", {
      replace: true,
      state: background
        ? {
            backgroundLocation: background.backgroundLocation,
            backgroundScrollY: background.backgroundScrollY,
            returnFocusId: background.returnFocusId,
          }
        : null,
    });
  }, [plans.isSuccess, plans.data, navigate, location]);

  let listArea;
  if (plans.isError && !plans.isFetching) {
    listArea = (
      <ErrorState text={messageOr(plans.error, "加载套餐失败")} onRetry={() => void plans.refetch()} />
    );
  } else if (plans.data === undefined) {
    listArea = <LoadingState label="正在加载套餐" />;
  } else if (list.length === 0) {
    listArea = <EmptyState text="暂无可选套餐" />;
  } else {
    listArea = (
      <Box sx={{ display: "grid", gap: 1.5 }}>
        {list.map((plan) => (
          <PlanCard
            key={plan.id}
            plan={plan}
            selectedPeriod={selectedTab}
            onBuy={() => purchase.open(plan, null, selectedTab)}
          />
        ))}
      </Box>
    );
  }

  return (
    <ScreenFrame
      labelledBy="plan-title"
      className={leaving ? "plan-leaving" : undefined}
      sx={{ opacity: leaving ? 0 : 1, transition: `opacity ${leaveMs}ms ease` }}
    >
      <TopBar
        title="选择套餐"
        titleId="plan-title"
        onBack={leave}
        backLabel="返回"
        backButtonRef={closeButton}
      />
      {periods.length > 0 && (
        <Box sx={{ px: 2, pb: 1 }}>
          <KeyboardTabs
            label="套餐周期"
            tabs={periods.map((row) => ({ value: row.key, label: row.label }))}
            value={selectedTab}
            onChange={setChosenTab}
          />
        </Box>
      )}
      <PullToRefresh
        factor={0.5}
        maxPx={80}
        thresholdPx={40}
        refreshing={plans.isFetching && plans.data !== undefined}
        disabled={plans.data === undefined}
        onRefresh={() => void plans.refetch()}
        spinnerLabel="正在刷新套餐"
        indicator="follow"
      >
        <Box sx={{ px: 2, pb: 4 }}>
          {listArea}
          {plans.data !== undefined && !(plans.isError && !plans.isFetching) && (
            <Typography sx={{ fontSize: 12, color: "#6B7280", textAlign: "center", mt: 2 }}>
              实际价格与权益以结账页为准
            </Typography>
          )}
        </Box>
      </PullToRefresh>

      <PurchaseSheet purchase={purchase} />
      <QrDialog content={purchase.state.qrContent} onClose={purchase.closeQr} />
      <ConfirmDialog
        open={purchase.state.changeDialogOpen}
        title="注意"
        text="请注意，变更订阅会导致当前的订阅被覆盖。"
        cancelLabel="取消"
        confirmLabel="好"
        onCancel={purchase.cancelChange}
        onConfirm={purchase.confirmChange}
      />
      <PendingOrderDialog
        open={purchase.state.pending !== null}
        message={purchase.state.pending?.message ?? ""}
        cancelling={purchase.state.pending?.cancelling ?? false}
        onBack={purchase.backFromPendingOrder}
        onCancelOrder={purchase.cancelPendingOrder}
      />
      <ResetConfirmSheet
        open={purchase.state.resetPlan !== null}
        creating={false}
        onCancel={purchase.cancelReset}
        onConfirm={purchase.confirmReset}
      />
    </ScreenFrame>
  );
}
