// The purchase sheet's payment step: the order, the payment methods and "确认支付".
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import IconButton from "@mui/material/IconButton";
import Typography from "@mui/material/Typography";
import { ChevronLeftIcon } from "../../components/icons";
import { ErrorState, LoadingState, BusyButton } from "../../components/Status";
import { checkoutMethodId } from "../../components/payment/checkout";
import { messageOr } from "../../components/payment/errorText";
import { MethodRadioGroup } from "../../components/payment/MethodRadioGroup";
import { OrderSummaryBlock } from "../../components/payment/OrderSummaryBlock";
import type { Purchase } from "./usePurchase";

function Methods({ purchase }: { purchase: Purchase }) {
  const { methodsQuery, methods } = purchase;
  // A retry shows the spinner until it is answered.
  if (methodsQuery.isError && !methodsQuery.isFetching) {
    return (
      <ErrorState
        text={messageOr(methodsQuery.error, "无法取得支付方式")}
        onRetry={() => void methodsQuery.refetch()}
      />
    );
  }
  if (methodsQuery.isFetching || !methodsQuery.isSuccess) {
    return <LoadingState label="正在加载支付方式" size={28} />;
  }
  if (methods.length === 0) {
    return <Typography sx={{ fontSize: 14, color: "#6B7280", py: 1 }}>无法取得支付方式</Typography>;
  }
  return (
    <MethodRadioGroup
      methods={methods}
      selectedId={purchase.selectedMethodId}
      onSelect={purchase.selectMethod}
      mark="check"
      disabled={purchase.state.paying}
    />
  );
}

export function PaymentStep({ purchase }: { purchase: Purchase }) {
  const { state, detail, detailQuery, methodsQuery, methods } = purchase;
  const sheet = state.sheet;
  const paying = state.paying;
  const total = detail?.totalAmountCents ?? 0;
  const methodId = detail ? checkoutMethodId(total, purchase.selectedMethodId, methods) : null;
  const methodsReady =
    total <= 0 || (methodsQuery.isSuccess && !methodsQuery.isFetching && methods.length > 0);
  const canConfirm = !paying && sheet !== null && detail !== undefined && methodsReady && methodId !== null;

  let detailArea;
  if (sheet?.tradeNo == null) {
    detailArea = state.submitting ? <LoadingState label="正在加载订单详情" /> : null;
  } else if (detailQuery.isError && !detailQuery.isFetching) {
    detailArea = (
      <ErrorState
        text={messageOr(detailQuery.error, "加载订单详情失败")}
        onRetry={() => void detailQuery.refetch()}
      />
    );
  } else if (detail === undefined || detailQuery.isFetching) {
    detailArea = <LoadingState label="正在加载订单详情" />;
  } else {
    detailArea = (
      <>
        <OrderSummaryBlock detail={detail} />
        {total <= 0 ? (
          <Typography sx={{ fontSize: 14, color: "#6B7280" }}>无需额外支付</Typography>
        ) : (
          <Box>
            <Typography component="h3" sx={{ fontSize: 15, fontWeight: 600, color: "#1B1F2A", mb: 1 }}>
              支付方式
            </Typography>
            <Methods purchase={purchase} />
          </Box>
        )}
      </>
    );
  }

  return (
    <Box sx={{ display: "grid", gap: 2 }}>
      <Box sx={{ display: "grid", gridTemplateColumns: "40px 1fr 40px", alignItems: "center" }}>
        <IconButton
          aria-label="返回"
          disabled={paying}
          onClick={purchase.backFromPayment}
          sx={{ color: "#1B1F2A" }}
        >
          <ChevronLeftIcon />
        </IconButton>
        <Typography
          component="h2"
          sx={{ fontSize: 17, fontWeight: 600, textAlign: "center", color: "#1B1F2A" }}
        >
          您的订单
        </Typography>
      </Box>
      {detailArea}
      {state.sheetError !== null && <Alert severity="error">{state.sheetError}</Alert>}
      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 2fr", gap: 1.5 }}>
        <Button variant="outlined" disabled={paying} onClick={purchase.closeSheet}>
          取消
        </Button>
        <BusyButton
          variant="contained"
          disableElevation
          busy={paying}
          busyLabel="正在确认支付"
          disabled={!canConfirm}
          onClick={purchase.confirmPayment}
        >
          确认支付
        </BusyButton>
      </Box>
    </Box>
  );
}
