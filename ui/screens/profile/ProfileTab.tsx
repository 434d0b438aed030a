// The "我的" tab of the home screen: account, subscription and menu cards, version and update
// bar. Everything it shows comes from the cached account reads.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useState, type JSX } from "react";
import { useLocation, useNavigate } from "react-router";
import { AppUpdateBar } from "../../app/UpdateBar";
import type { PlanOverlayState } from "../../app/navigation";
import { HiddenButton } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { currentPeriod } from "../../components/payment/currentPeriod";
import { PullToRefresh } from "../../components/PullToRefresh";
import {
  useSubscribeQuery,
  useUserInfoQuery,
  useUserOrdersQuery,
  useUserPlansQuery,
  useUserTicketsQuery,
} from "../../services/accountQueries";
import { appVersion } from "../../services/version";
import { useSessionStore } from "../../stores/session";
import { UnlockDialog } from "../debug/UnlockDialog";
import { useUnlockGesture } from "../debug/useUnlockGesture";
import { unreadReplyCount } from "../tickets/rules";
import { AccountCard } from "./AccountCard";
import { BalanceDialog } from "./BalanceDialog";
import { ProfileMenu, type MenuRow } from "./ProfileMenu";
import { isRenewable, ordersBadgeText, pendingOrderCount, ticketsBadgeText } from "./rules";
import { useLostSession, useSignOut } from "../../app/signOut";
import { choosePlanButtonId, renewButtonId, SubscriptionCard } from "./SubscriptionCard";
import { useProfileRefresh } from "./useProfileRefresh";

export function ProfileTab(): JSX.Element {
  const navigate = useNavigate();
  const location = useLocation();
  const authData = useSessionStore((s) => s.authData);
  const userInfo = useUserInfoQuery();
  const subscribe = useSubscribeQuery();
  const orders = useUserOrdersQuery();
  const plans = useUserPlansQuery();
  const tickets = useUserTicketsQuery();
  const { refreshing, refresh } = useProfileRefresh();
  const unlock = useUnlockGesture(authData);
  const signOut = useSignOut();
  const [balanceOpen, setBalanceOpen] = useState(false);

  useLostSession([userInfo.error, subscribe.error]);

  const sub = subscribe.data;
  const renewable = sub !== undefined && isRenewable(sub, plans.data ?? []);

  const openPlan = (returnFocusId: string, renew?: { planId: number; periodKey: string | null }) => {
    const state: PlanOverlayState & { renew?: typeof renew } = {
      backgroundLocation: { ...location, state: { ...(location.state as object | null), tab: "profile" } },
      backgroundScrollY: window.scrollY,
      returnFocusId,
      ...(renew ? { renew } : {}),
    };
    void navigate("/plan", { state });
  };

  const menu: MenuRow[] = [
    { title: "我的邀请", icon: "/brand/icon_my_invitation.png", onSelect: () => void navigate("/invite") },
    {
      title: "我的订单",
      icon: "/brand/icon_my_orders.png",
      onSelect: () => void navigate("/orders"),
      count: pendingOrderCount(orders.data ?? []),
      badgeText: ordersBadgeText,
    },
    { title: "流量明细", icon: "/brand/icon_data_usage.png", onSelect: () => void navigate("/traffic") },
    {
      title: "客服支持（售前和售后）",
      icon: "/brand/icon_support.png",
      onSelect: () => void navigate("/tickets"),
      count: unreadReplyCount(tickets.data ?? []),
      badgeText: ticketsBadgeText,
    },
    { title: "退出", icon: "/brand/icon_logout.png", onSelect: () => void signOut() },
  ];

  return (
    <Box component="section" aria-label="我的" sx={{ minHeight: "100%" }}>
      <HiddenButton label="刷新我的页面" onClick={refresh} />
      <PullToRefresh
        factor={0.5}
        maxPx={72}
        thresholdPx={40}
        indicator="follow"
        refreshing={refreshing}
        onRefresh={refresh}
        spinnerLabel="正在刷新"
      >
        <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1.5, p: 2 }}>
          <AccountCard
            info={userInfo.data}
            loading={userInfo.isPending && userInfo.fetchStatus !== "idle"}
            error={userInfo.isError ? userInfo.error : null}
            onAvatarTap={unlock.tap}
            onRetry={refresh}
            onBalance={() => setBalanceOpen(true)}
          />
          <SubscriptionCard
            showSubscription={userInfo.data !== undefined}
            loading={userInfo.data === undefined ? userInfo.isPending : subscribe.isPending}
            subscription={sub}
            error={subscribe.isError ? subscribe.error : null}
            renewable={renewable}
            onChoosePlan={() => openPlan(choosePlanButtonId)}
            onRenew={() =>
              sub &&
              openPlan(renewButtonId, {
                planId: sub.planId,
                periodKey: currentPeriod(orders.data ?? [], sub.planId),
              })
            }
            onRetry={refresh}
          />
          <ProfileMenu rows={menu} />
          <Typography sx={{ textAlign: "center", fontSize: 12, color: kitColors.secondary, mt: 1 }}>
            {`版本 V${appVersion}`}
          </Typography>
          <AppUpdateBar />
        </Box>
      </PullToRefresh>
      <BalanceDialog
        open={balanceOpen}
        balanceCents={userInfo.data?.balanceCents ?? 0}
        onClose={() => setBalanceOpen(false)}
      />
      <UnlockDialog open={unlock.dialogOpen} onClose={unlock.closeDialog} />
    </Box>
  );
}
