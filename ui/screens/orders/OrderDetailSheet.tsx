// The detail of one order in a bottom sheet, with cancelling and paying a pending order.
import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { cancelOrder, fetchOrderDetail } from "../../account";
import { BottomSheet } from "../../components/BottomSheet";
import { ErrorState, LoadingState } from "../../components/Status";
import { messageOr } from "../../components/payment/errorText";
import { OrderDetailView } from "./OrderDetailView";
import { shownStatus } from "./rules";

const signedOutText = "请先登录";

class NotSignedIn extends Error {}

function cancelErrorText(error: unknown): string {
  return error instanceof NotSignedIn ? signedOutText : messageOr(error, "取消订单失败，请稍后重试");
}

export interface OrderDetailSheetProps {
  authData: string;
  /** The order shown; the sheet is open while it is set. */
  tradeNo: string | null;
  /** The order's status in the list. */
  listStatus: number;
  onClose: () => void;
  onCancelled: () => void;
  onCancelFailed: (text: string) => void;
  onPay: (tradeNo: string) => void;
}

export function OrderDetailSheet(props: OrderDetailSheetProps) {
  const { authData, tradeNo, listStatus } = props;
  const detail = useQuery({
    queryKey: ["orderDetail", authData, tradeNo],
    queryFn: () => fetchOrderDetail(authData, tradeNo ?? ""),
    enabled: tradeNo !== null && authData.trim() !== "",
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const sending = useRef(false);
  const cancel = useMutation({
    mutationFn: async (trade: string) => {
      if (authData.trim() === "" || trade.trim() === "") {
        throw new NotSignedIn(signedOutText);
      }
      await cancelOrder(authData, trade);
    },
    onSuccess: () => props.onCancelled(),
    onError: (error) => props.onCancelFailed(cancelErrorText(error)),
    onSettled: () => {
      sending.current = false;
    },
  });
  const startCancel = () => {
    // One cancellation at a time, even for two presses within one frame.
    if (sending.current || tradeNo === null) {
      return;
    }
    sending.current = true;
    cancel.mutate(tradeNo);
  };
  // A cancel failure belongs to the opening it happened in: an order opened again starts clean.
  const { reset: forgetCancel } = cancel;
  useEffect(() => {
    if (tradeNo !== null) {
      forgetCancel();
    }
  }, [tradeNo, forgetCancel]);
  const cancelError = cancel.isError && cancel.variables === tradeNo ? cancelErrorText(cancel.error) : null;
  const close = () => {
    if (!cancel.isPending) {
      props.onClose();
    }
  };

  let content;
  // A retry shows the spinner until it is answered.
  if (detail.isError && !detail.isFetching) {
    content = (
      <ErrorState text={messageOr(detail.error, "无法加载订单详情")} onRetry={() => void detail.refetch()} />
    );
  } else if (detail.data === undefined || (detail.isError && detail.isFetching)) {
    content = <LoadingState label="正在载入订单详情" />;
  } else {
    const data = detail.data;
    content = (
      <OrderDetailView
        detail={data}
        status={shownStatus(data.status, listStatus)}
        cancelling={cancel.isPending}
        cancelError={cancelError}
        onCancel={startCancel}
        onPay={() => props.onPay(data.tradeNo)}
      />
    );
  }

  return (
    <BottomSheet
      open={tradeNo !== null}
      onClose={close}
      dismissible={!cancel.isPending}
      title="订单详情"
      dragHandle={{ label: "向下拖动关闭详情", closeDistancePx: 96 }}
      closeButton={{ label: "关闭详情" }}
    >
      {content}
    </BottomSheet>
  );
}
