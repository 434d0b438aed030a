// The pull-to-refresh area of both views of the support screen: half the pointer's travel, at
// most 80 px, refreshing at 80 px.
import type { ReactNode } from "react";
import { PullToRefresh } from "../../components/PullToRefresh";

export function TicketsPullArea({
  refreshing,
  onRefresh,
  children,
}: {
  refreshing: boolean;
  onRefresh: () => void;
  children: ReactNode;
}) {
  return (
    <PullToRefresh
      factor={0.5}
      maxPx={80}
      thresholdPx={80}
      indicator="arrow-opacity"
      refreshing={refreshing}
      onRefresh={onRefresh}
      spinnerLabel="正在刷新"
      busyStatusText="正在刷新客服支持内容"
    >
      {children}
    </PullToRefresh>
  );
}
