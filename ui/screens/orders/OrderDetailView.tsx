// One order's detail: the summary, the itemised card and, for a pending order, its actions.
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Divider from "@mui/material/Divider";
import Typography from "@mui/material/Typography";
import { Fragment } from "react";
import type { OrderDetail } from "../../account";
import { BusyButton } from "../../components/Status";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";
import { OrderStatusChip } from "./OrderStatusChip";
import { cnyAmount, detailSubtitle, noValue, orderState, orderTime, periodText, planTraffic } from "./rules";

interface Row {
  label: string;
  value: string;
  strong?: boolean;
}

function rowGroups(detail: OrderDetail): Row[][] {
  const name = detail.planName.trim() || noValue;
  const amounts: Row[] = [];
  if (detail.surplusAmountCents > 0) {
    amounts.push({ label: "旧订阅折抵金额", value: cnyAmount(detail.surplusAmountCents) });
  }
  if (detail.balanceAmountCents > 0) {
    amounts.push({ label: "余额支付", value: cnyAmount(detail.balanceAmountCents) });
  }
  amounts.push({ label: "优惠金额", value: `(${yuanTwoDecimals(detail.discountAmountCents)})` });
  amounts.push({ label: "实付金额", value: cnyAmount(detail.totalAmountCents), strong: true });
  return [
    [
      { label: "订阅计划", value: name },
      { label: "订阅周期", value: periodText(detail.period) },
      { label: "产品流量", value: planTraffic(detail.transferEnableBytes) },
    ],
    amounts,
    [
      { label: "订单号码", value: detail.tradeNo },
      { label: "创建时间", value: orderTime(detail.createdAtMillis) },
    ],
  ];
}

export interface OrderDetailViewProps {
  detail: OrderDetail;
  status: number;
  cancelling: boolean;
  cancelError: string | null;
  onCancel: () => void;
  onPay: () => void;
}

export function OrderDetailView({
  detail,
  status,
  cancelling,
  cancelError,
  onCancel,
  onPay,
}: OrderDetailViewProps) {
  const subtitle = detailSubtitle(detail.period, detail.transferEnableBytes);
  return (
    <Box sx={{ display: "grid", gap: 2 }}>
      <Box
        component="section"
        aria-label="订单摘要"
        sx={{ display: "flex", justifyContent: "space-between", gap: 2, alignItems: "flex-start" }}
      >
        <Box sx={{ minWidth: 0 }}>
          <OrderStatusChip status={status} />
          <Typography sx={{ fontSize: 17, fontWeight: 700, color: "#1B1F2A", mt: 0.75 }}>
            {detail.planName.trim() || noValue}
          </Typography>
          {subtitle !== "" && <Typography sx={{ fontSize: 13, color: "#6B7280" }}>{subtitle}</Typography>}
        </Box>
        <Box sx={{ textAlign: "right", flexShrink: 0 }}>
          <Typography sx={{ fontSize: 12, color: "#6B7280" }}>应付金额</Typography>
          <Typography
            sx={{ fontSize: 20, fontWeight: 700, color: "primary.main", fontVariantNumeric: "tabular-nums" }}
          >
            {cnyAmount(detail.totalAmountCents)}
          </Typography>
        </Box>
      </Box>

      <Box
        component="section"
        aria-label="订单明细"
        sx={{ bgcolor: "#F5F7FA", borderRadius: "12px", px: 2, py: 1 }}
      >
        {rowGroups(detail).map((group, index) => (
          <Fragment key={index}>
            {index > 0 && <Divider sx={{ my: 0.75, borderColor: "#E5E7EB" }} />}
            <Box component="dl" sx={{ m: 0 }}>
              {group.map((row) => (
                <Box
                  key={row.label}
                  sx={{ display: "flex", justifyContent: "space-between", gap: 2, py: 0.5 }}
                >
                  <Typography component="dt" sx={{ fontSize: 14, color: "#6B7280" }}>
                    {row.label}
                  </Typography>
                  <Typography
                    component="dd"
                    sx={{
                      m: 0,
                      fontSize: row.strong ? 16 : 14,
                      fontWeight: row.strong ? 700 : 500,
                      color: row.strong ? "primary.main" : "#1B1F2A",
                      textAlign: "right",
                      wordBreak: "break-all",
                      fontVariantNumeric: "tabular-nums",
                    }}
                  >
                    {row.value}
                  </Typography>
                </Box>
              ))}
            </Box>
          </Fragment>
        ))}
      </Box>

      {cancelError !== null && <Alert severity="error">{cancelError}</Alert>}

      {orderState(status) === "pending" && (
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5 }}>
          <BusyButton variant="outlined" busy={cancelling} busyLabel="正在取消订单" onClick={onCancel}>
            取消订单
          </BusyButton>
          <Button variant="contained" disableElevation disabled={cancelling} onClick={onPay}>
            去支付
          </Button>
        </Box>
      )}
    </Box>
  );
}
