// The pay-order sheet: pays an order that already exists (a pending order, a traffic reset). It
// loads the order, lets the user pick a method, checks out, shows a QR code when the service
// gives one, and waits for the payment. A cancelled or unseen payment ends the wait and its QR
// code; "已完成支付" asks the order's status once, and only a paid order counts as paid. The opener
// decides what happens after.
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { BottomSheet } from "../BottomSheet";
import { VisuallyHidden } from "../Layout";
import { QrDialog } from "../QrDialog";
import { ErrorState, LoadingState, BusyButton } from "../Status";
import { paymentStatusNow, usePaymentStatusPoller } from "../usePaymentStatusPoller";
import { invalidateAfterPayment } from "../../services/cache";
import { tryOpenExternalUrl } from "../../services/openExternalUrl";
import { checkoutMethodId, runCheckout, unopenedPageText, type UnopenedPage } from "./checkout";
import { messageOr } from "./errorText";
import { MethodRadioGroup } from "./MethodRadioGroup";
import { OrderSummaryBlock } from "./OrderSummaryBlock";
import { loadPayOrder } from "./payOrderData";
import type { PaymentOutcome } from "./PaymentResultView";
import { WaitingPanel } from "./WaitingPanel";

export interface PayOrderSheetProps {
  authData: string;
  /** The order to pay; the sheet is open while it is set. */
  tradeNo: string | null;
  /** The sheet wants to close ("取消", "取消支付", a tap outside). */
  onClose: () => void;
  /** "已完成支付", and the order's status says it is paid. */
  onPaid: () => void;
  /** The payment ended: completed at checkout, paid, cancelled or not seen in time. */
  onOutcome: (outcome: PaymentOutcome) => void;
}

const cancelledText = "订单已取消";
const timeoutText = "未检测到支付结果，请稍后在订单中确认";

interface Opening {
  tradeNo: string;
  /** Grows with every opening, so that each opening starts afresh. */
  id: number;
}

export function PayOrderSheet(props: PayOrderSheetProps) {
  // The last opening stays rendered while the sheet closes.
  const [opening, setOpening] = useState<Opening | null>(null);
  const [seen, setSeen] = useState<string | null>(null);
  if (props.tradeNo !== seen) {
    setSeen(props.tradeNo);
    if (props.tradeNo !== null) {
      setOpening({ tradeNo: props.tradeNo, id: (opening?.id ?? 0) + 1 });
    }
  }
  if (opening === null) {
    return null;
  }
  return <PayOrderSession key={opening.id} {...props} opening={opening} open={props.tradeNo !== null} />;
}

function PayOrderSession({
  authData,
  opening,
  open,
  onClose,
  onPaid,
  onOutcome,
}: PayOrderSheetProps & { opening: Opening; open: boolean }) {
  const { tradeNo } = opening;
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [paying, setPaying] = useState(false);
  const [checkoutError, setCheckoutError] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [qrContent, setQrContent] = useState<string | null>(null);
  const [unopenedPage, setUnopenedPage] = useState<UnopenedPage | null>(null);
  // "已完成支付" asking the order's status.
  const [checking, setChecking] = useState(false);

  const order = useQuery({
    queryKey: ["payOrder", authData, tradeNo, opening.id],
    queryFn: () => loadPayOrder(authData, tradeNo),
    enabled: open && authData.trim() !== "",
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });

  const poller = usePaymentStatusPoller({
    authData,
    tradeNo: open && waiting ? tradeNo : null,
    onSuccess: () => {
      setQrContent(null);
      invalidateAfterPayment(authData);
      onOutcome({ kind: "success" });
    },
    onCancelled: () => endWait({ kind: "failed", text: cancelledText }),
    onTimeout: () => endWait({ kind: "failed", text: timeoutText }),
    // The waiting panel stays until the user presses one of its buttons.
    onUnknown: () => undefined,
  });

  /** The wait is over without a payment: no QR code to scan, no spinner, the outcome shown. */
  function endWait(outcome: PaymentOutcome) {
    setWaiting(false);
    setQrContent(null);
    setUnopenedPage(null);
    onOutcome(outcome);
  }

  const clear = () => {
    poller.stop();
    setWaiting(false);
    setQrContent(null);
    setUnopenedPage(null);
    setCheckoutError(null);
    setPaying(false);
  };

  /** "已完成支付": one look at the order's status decides what the user is told. */
  const checkPaid = async () => {
    if (checking) {
      return;
    }
    poller.stop();
    setChecking(true);
    const outcome = await paymentStatusNow(authData, tradeNo);
    setChecking(false);
    if (outcome === "success") {
      invalidateAfterPayment(authData);
      clear();
      onClose();
      onPaid();
    } else if (outcome === "cancelled") {
      endWait({ kind: "failed", text: cancelledText });
    } else {
      endWait({ kind: "failed", text: timeoutText });
    }
  };

  const data = order.data;
  const total = data?.detail.totalAmountCents ?? 0;
  const chosenId = selectedId ?? data?.methods[0]?.id ?? null;
  const methodId = data ? checkoutMethodId(total, chosenId, data.methods) : null;
  const canPay = !paying && data !== undefined && !order.isFetching && methodId !== null;
  const loadFailed = order.isError && !order.isFetching;

  const confirm = async () => {
    if (!canPay || methodId === null) {
      return;
    }
    setPaying(true);
    setCheckoutError(null);
    setUnopenedPage(null);
    const outcome = await runCheckout({ authData, tradeNo, methodId });
    setPaying(false);
    if (outcome.kind === "failed") {
      setCheckoutError(outcome.text);
    } else if (outcome.kind === "complete") {
      onOutcome({ kind: "success" });
    } else {
      setQrContent(outcome.qrContent);
      setUnopenedPage(outcome.unopenedPage);
      setWaiting(true);
    }
  };

  const reopenPage = async () => {
    const page = unopenedPage;
    if (page !== null && (await tryOpenExternalUrl(page.url))) {
      setUnopenedPage((shown) => (shown === page ? null : shown));
    }
  };

  let content;
  if (waiting) {
    content = (
      <WaitingPanel
        elapsedSeconds={poller.elapsedSeconds}
        checking={checking}
        onCancel={() => {
          clear();
          onClose();
        }}
        onDone={() => void checkPaid()}
        unopenedPage={
          unopenedPage
            ? { onReopen: () => void reopenPage(), onShowQr: () => setQrContent(unopenedPage.url) }
            : null
        }
      />
    );
  } else {
    content = (
      <>
        {loadFailed ? (
          <ErrorState
            text={messageOr(order.error, "无法加载订单详情")}
            onRetry={() => void order.refetch()}
          />
        ) : data === undefined || order.isFetching ? (
          <LoadingState label="正在加载订单详情" />
        ) : (
          <Box sx={{ display: "grid", gap: 2 }}>
            <OrderSummaryBlock detail={data.detail} />
            {total > 0 ? (
              <Box>
                <Typography component="h3" sx={{ fontSize: 15, fontWeight: 600, color: "#1B1F2A", mb: 1 }}>
                  支付方式
                </Typography>
                <MethodRadioGroup
                  methods={data.methods}
                  selectedId={chosenId}
                  onSelect={setSelectedId}
                  mark="radio"
                  disabled={paying}
                />
              </Box>
            ) : (
              <Typography sx={{ fontSize: 14, color: "#6B7280" }}>
                无需额外支付，确认后将直接完成订单。
              </Typography>
            )}
          </Box>
        )}
        {checkoutError !== null && (
          <Alert severity="error" sx={{ mt: 2 }}>
            {checkoutError}
          </Alert>
        )}
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5, mt: 2.5 }}>
          <Button
            variant="outlined"
            disabled={paying}
            onClick={() => {
              clear();
              onClose();
            }}
          >
            取消
          </Button>
          <BusyButton
            variant="contained"
            disableElevation
            busy={paying}
            busyLabel="正在确认支付"
            disabled={!canPay}
            onClick={() => void confirm()}
          >
            确认支付
          </BusyButton>
        </Box>
      </>
    );
  }

  return (
    <>
      <BottomSheet
        open={open}
        onClose={() => {
          clear();
          onClose();
        }}
        dismissible={!paying && !waiting}
        title="您的订单"
      >
        {/* In place from the opening on, so that the news is announced when it comes. */}
        <VisuallyHidden role="alert">{unopenedPage ? unopenedPageText : ""}</VisuallyHidden>
        {content}
      </BottomSheet>
      <QrDialog content={open ? qrContent : null} onClose={() => setQrContent(null)} />
    </>
  );
}
