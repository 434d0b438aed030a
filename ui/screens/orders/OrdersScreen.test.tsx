// @vitest-environment jsdom
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { PointerEventsCheckLevel } from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { PassportApiError, type OrderDetail, type OrderSummary } from "../../account";
import * as api from "../../account/api";
import { useSessionStore } from "../../stores/session";
import { initialSessionFields } from "../../stores/sessionStore";
import { TestProviders } from "../../../tests/ui/providers";
import { OrdersScreen } from "./OrdersScreen";

// Screens with MUI render slowly in jsdom on a busy machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

vi.mock("../../account/api", async (importOriginal) => {
  const original = await importOriginal<typeof api>();
  return Object.fromEntries(Object.keys(original).map((name) => [name, vi.fn()]));
});

const mock = vi.mocked(api);
const at = (day: number) => new Date(2025, 2, day, 10, 30).getTime();

function order(tradeNo: string, status: number, day: number, period = "month_price"): OrderSummary {
  return {
    tradeNo,
    planId: 2,
    period,
    status,
    createdAtMillis: at(day),
    planName: "标准版",
    totalAmountCents: 2500,
  };
}

function detailOf(o: OrderSummary, overrides: Partial<OrderDetail> = {}): OrderDetail {
  return {
    tradeNo: o.tradeNo,
    period: o.period,
    planName: o.planName,
    listPriceCents: o.totalAmountCents,
    surplusAmountCents: 0,
    balanceAmountCents: 0,
    discountAmountCents: 0,
    totalAmountCents: o.totalAmountCents,
    status: o.status,
    createdAtMillis: o.createdAtMillis,
    transferEnableBytes: 100,
    ...overrides,
  };
}

const pending = order("P1", 0, 20);
const orders = [order("C3", 3, 10), pending, order("X2", 2, 5, "reset_price"), order("C1", 1, 15, "")];

function renderOrders() {
  return render(
    <TestProviders>
      <MemoryRouter initialEntries={["/orders"]}>
        <OrdersScreen />
      </MemoryRouter>
    </TestProviders>,
  );
}

const cardTitles = () =>
  within(screen.getByRole("list"))
    .getAllByRole("button")
    .map((b) => b.getAttribute("aria-label")?.split("，")[0]);

beforeEach(() => {
  vi.resetAllMocks();
  useSessionStore.setState({ ...initialSessionFields, hydrated: true, loggedIn: true, authData: "AUTH" });
  mock.fetchUserOrders.mockResolvedValue(orders);
  mock.cancelOrder.mockResolvedValue(undefined);
});

describe("order list", () => {
  it("lists orders newest first and filters them by state", async () => {
    const user = userEvent.setup();
    renderOrders();
    expect(await screen.findByText("所有记录加载完毕")).toBeInTheDocument();
    expect(cardTitles()).toEqual(["标准版 (1个月)", "标准版", "标准版 (1个月)", "标准版 (重置流量)"]);
    expect(
      screen.getByRole("button", {
        name: "标准版 (1个月)，CN¥ 25.00，下单时间 2025-03-20 10:30，待支付，查看详细",
      }),
    ).toBeInTheDocument();
    expect(mock.fetchUserOrders).toHaveBeenCalledWith("AUTH");

    const chips = screen.getByRole("group", { name: "按订单状态筛选" });
    expect(within(chips).getByRole("checkbox", { name: "全部" })).toBeChecked();
    await user.click(within(chips).getByRole("checkbox", { name: "已完成" }));
    expect(within(chips).getByRole("checkbox", { name: "全部" })).not.toBeChecked();
    expect(cardTitles()).toEqual(["标准版", "标准版 (1个月)"]);
    await user.click(within(chips).getByRole("checkbox", { name: "已取消" }));
    expect(cardTitles()).toEqual(["标准版 (重置流量)"]);
    await user.click(within(chips).getByRole("checkbox", { name: "已退款" }));
    expect(screen.getByText("暂无订单")).toBeInTheDocument();
  });

  it("shows a failed load with a retry", async () => {
    const user = userEvent.setup();
    mock.fetchUserOrders.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    renderOrders();
    expect(await screen.findByText("无法加载订单列表")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "重试" }));
    expect(await screen.findByText("所有记录加载完毕")).toBeInTheDocument();
  });
});

describe("order detail", () => {
  it("shows the list's status when the detail says pending, without actions", async () => {
    const user = userEvent.setup();
    const done = orders[0]!;
    mock.fetchOrderDetail.mockResolvedValue(detailOf(done, { status: 0 }));
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /^标准版 \(1个月\)，.*已完成/ }));
    const sheet = await screen.findByRole("dialog", { name: "订单详情" });
    const summary = await within(sheet).findByRole("region", { name: "订单摘要" });
    expect(summary).toHaveTextContent("已完成");
    expect(summary).toHaveTextContent("1个月 · 100 GB / 月");
    expect(within(sheet).getByRole("region", { name: "订单明细" })).toHaveTextContent("(0.00)");
    expect(within(sheet).queryByRole("button", { name: "取消订单" })).toBeNull();
  });

  it("cancels a pending order once, reloads and says so", async () => {
    // The second press lands on the busy (disabled) button, as a quick double press would.
    const user = userEvent.setup({ pointerEventsCheck: PointerEventsCheckLevel.Never });
    let release!: () => void;
    mock.cancelOrder.mockReturnValue(new Promise<void>((r) => (release = r)));
    mock.fetchOrderDetail.mockResolvedValue(detailOf(pending));
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    const sheet = await screen.findByRole("dialog", { name: "订单详情" });
    const cancel = await within(sheet).findByRole("button", { name: "取消订单" });
    await user.click(cancel);
    await user.click(cancel);
    expect(within(sheet).getByRole("button", { name: "去支付" })).toBeDisabled();
    mock.fetchUserOrders.mockResolvedValue([
      ...orders.filter((o) => o !== pending),
      { ...pending, status: 2 },
    ]);
    release();
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("订单已取消"));
    expect(mock.cancelOrder).toHaveBeenCalledTimes(1);
    expect(mock.cancelOrder).toHaveBeenCalledWith("AUTH", "P1");
    await waitFor(() => expect(mock.fetchUserOrders).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "订单详情" })).toBeNull());
  });

  it("keeps the detail open when cancelling fails and shows the service's text", async () => {
    const user = userEvent.setup();
    mock.cancelOrder.mockRejectedValue(new PassportApiError("只可以取消待支付订单"));
    mock.fetchOrderDetail.mockResolvedValue(detailOf(pending));
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    const sheet = await screen.findByRole("dialog", { name: "订单详情" });
    await user.click(await within(sheet).findByRole("button", { name: "取消订单" }));
    expect(await within(sheet).findByText("只可以取消待支付订单")).toBeInTheDocument();
    // Also as the screen's notice, announced over the open sheet.
    const notice = screen.getAllByRole("alert").find((e) => e.closest(".notice-line"));
    expect(notice).toHaveTextContent("只可以取消待支付订单");
    expect(screen.getByRole("dialog", { name: "订单详情" })).toBeInTheDocument();
  });
});

describe("paying a pending order", () => {
  it("pays an order that costs nothing with method 1 and reports success", async () => {
    const user = userEvent.setup();
    mock.fetchOrderDetail.mockResolvedValue(
      detailOf(pending, { totalAmountCents: 0, balanceAmountCents: 2500 }),
    );
    mock.checkoutOrder.mockResolvedValue({ type: -1, data: "" });
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    await user.click(await screen.findByRole("button", { name: "去支付" }));
    const sheet = await screen.findByRole("dialog", { name: "您的订单" });
    expect(await within(sheet).findByText("无需额外支付，确认后将直接完成订单。")).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "确认支付" }));
    expect(mock.checkoutOrder).toHaveBeenCalledWith("AUTH", "P1", 1);
    expect(mock.fetchPaymentMethods).not.toHaveBeenCalled();
    const result = await screen.findByRole("dialog", { name: "支付成功" });
    expect(result).toHaveTextContent("感谢您的订阅");
    await user.click(within(result).getByRole("button", { name: "完成" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("支付成功"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(mock.fetchUserOrders).toHaveBeenCalledTimes(2);
  });

  it("refuses to pay when the service lists no method", async () => {
    const user = userEvent.setup();
    mock.fetchOrderDetail.mockResolvedValue(detailOf(pending));
    mock.fetchPaymentMethods.mockResolvedValue([]);
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    await user.click(await screen.findByRole("button", { name: "去支付" }));
    const sheet = await screen.findByRole("dialog", { name: "您的订单" });
    expect(await within(sheet).findByText("暂无可用支付方式")).toBeInTheDocument();
    expect(within(sheet).getByRole("button", { name: "确认支付" })).toBeDisabled();
  });
});

describe("the pay-order sheet's wait", () => {
  afterEach(() => vi.useRealTimers());

  /** Opens the pending order's pay-order sheet and checks out to a QR code; time is the test's. */
  async function waitingForPayment() {
    const user = userEvent.setup();
    mock.fetchOrderDetail.mockResolvedValue(detailOf(pending));
    mock.fetchPaymentMethods.mockResolvedValue([
      { id: 5, name: "支付宝", payment: "AlipayF2F", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
    ]);
    mock.checkoutOrder.mockResolvedValue({ type: 0, data: "qr://pay/P1" });
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    await user.click(await screen.findByRole("button", { name: "去支付" }));
    const sheet = await screen.findByRole("dialog", { name: "您的订单" });
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    vi.useFakeTimers();
    fireEvent.click(within(sheet).getByRole("button", { name: "确认支付" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("dialog", { name: "支付二维码" })).toBeInTheDocument();
    expect(within(sheet).getByText("等待支付中… (0秒)")).toBeInTheDocument();
    return sheet;
  }

  it.each([
    ["cancelled", () => mock.checkOrderStatus.mockResolvedValue(2), 2_000, "订单已取消"],
    [
      "not seen in time",
      () => mock.checkOrderStatus.mockResolvedValue(0),
      240_000,
      "未检测到支付结果，请稍后在订单中确认",
    ],
  ])("a payment %s ends the wait and its QR code", async (_what, answer, afterMs, text) => {
    answer();
    const sheet = await waitingForPayment();
    await act(() => vi.advanceTimersByTimeAsync(afterMs));
    await act(() => vi.advanceTimersByTimeAsync(500)); // the QR dialog's exit
    expect(screen.queryByRole("dialog", { name: "支付二维码" })).toBeNull();
    expect(within(sheet).queryByText(/等待支付中/)).toBeNull();
    const result = screen.getByRole("dialog", { name: "支付未完成" });
    expect(result).toHaveTextContent(text);
    fireEvent.click(within(result).getByRole("button", { name: "完成" }));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(within(sheet).getByRole("button", { name: "确认支付" })).toBeEnabled();
    expect(screen.queryByText("支付成功")).toBeNull();
  });

  it.each([
    ["paid", () => mock.checkOrderStatus.mockResolvedValue(3), null],
    [
      "still pending",
      () => mock.checkOrderStatus.mockResolvedValue(0),
      "未检测到支付结果，请稍后在订单中确认",
    ],
    ["cancelled", () => mock.checkOrderStatus.mockResolvedValue(2), "订单已取消"],
    [
      "not answered",
      () => mock.checkOrderStatus.mockRejectedValue(new TypeError("Failed to fetch")),
      "未检测到支付结果，请稍后在订单中确认",
    ],
  ])("已完成支付 asks the status once: an order %s", async (_what, answer, failure) => {
    const sheet = await waitingForPayment();
    answer();
    // Scanned on the phone: the QR code is closed, the sheet waits on.
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "支付二维码" })).getByRole("button", { name: "关闭" }),
    );
    await act(() => vi.advanceTimersByTimeAsync(500));
    fireEvent.click(within(sheet).getByRole("button", { name: "已完成支付" }));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(1);
    expect(mock.checkOrderStatus).toHaveBeenCalledWith("AUTH", "P1");
    expect(screen.queryByRole("dialog", { name: "支付二维码" })).toBeNull();
    if (failure === null) {
      expect(screen.getByText("支付成功", { selector: ".notice-line *" })).toBeInTheDocument();
      expect(screen.queryByRole("dialog", { name: "您的订单" })).toBeNull();
    } else {
      expect(screen.getByRole("dialog", { name: "支付未完成" })).toHaveTextContent(failure);
      expect(screen.queryByText("支付成功")).toBeNull();
    }
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(1);
  });
});

describe("opening an order again", () => {
  it("starts without the cancel error of the last opening", async () => {
    const user = userEvent.setup();
    mock.cancelOrder.mockRejectedValue(new PassportApiError("只可以取消待支付订单"));
    mock.fetchOrderDetail.mockResolvedValue(detailOf(pending));
    renderOrders();
    const card = await screen.findByRole("button", { name: /待支付，查看详细$/ });
    await user.click(card);
    let sheet = await screen.findByRole("dialog", { name: "订单详情" });
    await user.click(await within(sheet).findByRole("button", { name: "取消订单" }));
    expect(await within(sheet).findByText("只可以取消待支付订单")).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "关闭详情" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "订单详情" })).toBeNull());
    await user.click(card);
    sheet = await screen.findByRole("dialog", { name: "订单详情" });
    expect(await within(sheet).findByRole("button", { name: "取消订单" })).toBeEnabled();
    expect(within(sheet).queryByText("只可以取消待支付订单")).toBeNull();
  });

  it("shows a spinner while the pay-order sheet loads again after 重试", async () => {
    const user = userEvent.setup();
    let release!: () => void;
    mock.fetchOrderDetail
      .mockResolvedValueOnce(detailOf(pending))
      .mockRejectedValueOnce(new PassportApiError("订单不存在"))
      .mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(detailOf(pending)))));
    mock.fetchPaymentMethods.mockResolvedValue([
      { id: 5, name: "支付宝", payment: "AlipayF2F", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
    ]);
    renderOrders();
    await user.click(await screen.findByRole("button", { name: /待支付，查看详细$/ }));
    await user.click(await screen.findByRole("button", { name: "去支付" }));
    const sheet = await screen.findByRole("dialog", { name: "您的订单" });
    expect(await within(sheet).findByText("订单不存在")).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "重试" }));
    expect(await within(sheet).findByRole("progressbar", { name: "正在加载订单详情" })).toBeInTheDocument();
    expect(within(sheet).queryByText("订单不存在")).toBeNull();
    release();
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
  });
});
