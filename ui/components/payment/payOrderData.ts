// What the pay-order sheet loads when it opens: the order detail and, for an order that costs
// something, the payment methods.
import {
  fetchOrderDetail,
  fetchPaymentMethods,
  PassportApiError,
  type OrderDetail,
  type PaymentMethod,
} from "../../account";

export interface PayOrderData {
  detail: OrderDetail;
  methods: PaymentMethod[];
}

export interface PayOrderReads {
  fetchOrderDetail: (authData: string, tradeNo: string) => Promise<OrderDetail>;
  fetchPaymentMethods: (authData: string) => Promise<PaymentMethod[]>;
}

const defaultReads: PayOrderReads = { fetchOrderDetail, fetchPaymentMethods };

/** Loads the order; a paid order without any method to pay with is an error. */
export async function loadPayOrder(
  authData: string,
  tradeNo: string,
  reads: PayOrderReads = defaultReads,
): Promise<PayOrderData> {
  const detail = await reads.fetchOrderDetail(authData, tradeNo);
  if (!(detail.totalAmountCents > 0)) {
    return { detail, methods: [] };
  }
  const methods = await reads.fetchPaymentMethods(authData);
  if (methods.length === 0) {
    throw new PassportApiError("暂无可用支付方式");
  }
  return { detail, methods };
}
