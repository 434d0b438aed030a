// Asks before buying a traffic reset for the current billing cycle.
import { ConfirmDialog } from "../ConfirmDialog";

export interface ResetConfirmSheetProps {
  open: boolean;
  creating: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ResetConfirmSheet({ open, creating, onCancel, onConfirm }: ResetConfirmSheetProps) {
  return (
    <ConfirmDialog
      variant="sheet"
      open={open}
      title="重置本周期流量？"
      text="将清除目前计费周期内的已用流量统计（上行、下行与扣费总计），剩余的流量不能带到下一个周期。"
      cancelLabel="取消"
      confirmLabel="确认重置"
      onCancel={onCancel}
      onConfirm={onConfirm}
      busy={creating}
      busyLabel="正在确认重置"
    />
  );
}
