// @vitest-environment jsdom
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { PointerEventsCheckLevel } from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { PassportApiError, type OrderDetail, type SubscriptionInfo, type UserPlan } from "../../account";
import * as api from "../../account/api";
import { queryClient } from "../../services/queryClient";
import { useSessionStore } from "../../stores/session";
import { initialSessionFields } from "../../stores/sessionStore";
import { TestProviders } from "../../../tests/ui/providers";
import { PlanScreen } from "./PlanScreen";

// Screens with MUI render slowly in jsdom on a busy machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

vi.mock("../../account/api", async (importOriginal) => {
  const original = await importOriginal<typeof api>();
  const mocked = Object.fromEntries(Object.keys(original).map((name) => [name, vi.fn()]));
  return mocked;
});

const mock = vi.mocked(api);

const standard: UserPlan = {
  id: 2,
  name: "标准版",
  content: "每月 100 GB 流量\n5 台设备",
  contentHtml: "<ul><li>每月 100 GB 流量</li><li>5 台设备</li></ul>",
  tags: [],
  prices: { month_price: 2500, quarter_price: 12000, reset_price: 1500 },
};
const starter: UserPlan = {
  id: 1,
  name: "入门版",
  content: "",
  contentHtml: "",
  tags: [],
  prices: { month_price: 1500 },
};

const inactive: SubscriptionInfo = {
  planId: 0,
  planName: "",
  planDescription: "",
  expireDateLabel: "",
  isActive: false,
  uploadBytes: 0,
  downloadBytes: 0,
  transferEnableBytes: 0,
  resetDay: 0,
  nextResetAtMillis: 0,
  resetPriceCents: 0,
};

function detail(tradeNo: string, totalAmountCents: number, period = "quarter_price"): OrderDetail {
  return {
    tradeNo,
    period,
    planName: "标准版",
    listPriceCents: totalAmountCents,
    surplusAmountCents: 0,
    balanceAmountCents: 0,
    discountAmountCents: 0,
    totalAmountCents,
    status: 0,
    createdAtMillis: 0,
    transferEnableBytes: 100,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let shownLocation: { pathname: string; state: unknown } | null = null;
function LocationProbe() {
  const location = useLocation();
  shownLocation = { pathname: location.pathname, state: location.state };
  return null;
}

function renderPlan(state?: unknown) {
  return render(
    <TestProviders>
      <MemoryRouter initialEntries={[{ pathname: "/plan", state }]}>
        <LocationProbe />
        <Routes>
          <Route path="/plan" element={<PlanScreen />} />
          <Route path="/" element={<p>首页</p>} />
        </Routes>
      </MemoryRouter>
    </TestProviders>,
  );
}

beforeEach(() => {
  vi.resetAllMocks();
  useSessionStore.setState({ ...initialSessionFields, hydrated: true, loggedIn: true, authData: "AUTH" });
  mock.fetchUserPlans.mockResolvedValue([standard, starter]);
  mock.getSubscribe.mockResolvedValue(inactive);
  mock.fetchUserOrders.mockResolvedValue([]);
  mock.fetchPaymentMethods.mockResolvedValue([
    { id: 5, name: "支付宝", payment: "AlipayF2F", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
  ]);
  mock.cancelOrder.mockResolvedValue(undefined);
});

async function openSheetFor(user: ReturnType<typeof userEvent.setup>, buttonName: string) {
  await user.click(await screen.findByRole("button", { name: buttonName }));
  return screen.findByRole("dialog");
}

describe("plan list", () => {
  it("shows tabs of every offered period and cards for the selected one", async () => {
    const user = userEvent.setup();
    renderPlan();
    const tabs = await screen.findByRole("tablist", { name: "套餐周期" });
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["3个月", "1个月"]);
    // 12000 cents for three months: 40.0 a month, 120.0 in all.
    expect(screen.getByText("40.0")).toBeInTheDocument();
    expect(screen.getByText("¥120.0 按3个月计费")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "此套餐不提供已选的周期" })).toBeDisabled();
    const intro = screen.getByRole("region", { name: "套餐介绍" });
    expect(
      within(intro)
        .getAllByRole("paragraph")
        .map((p) => p.textContent),
    ).toEqual(["每月 100 GB 流量", "5 台设备"]);

    await user.click(screen.getByRole("tab", { name: "1个月" }));
    expect(screen.getByRole("button", { name: "立即订阅 ¥25.0 (1个月)" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "立即订阅 ¥15.0 (1个月)" })).toBeEnabled();
  });

  it("shows the service's error with a retry, then the plans", async () => {
    const user = userEvent.setup();
    mock.fetchUserPlans.mockRejectedValue(new PassportApiError("服务维护中"));
    renderPlan();
    expect(await screen.findByText("服务维护中", {}, { timeout: 5000 })).toBeInTheDocument();
    mock.fetchUserPlans.mockResolvedValue([]);
    await user.click(screen.getByRole("button", { name: "重试" }));
    expect(await screen.findByText("暂无可选套餐")).toBeInTheDocument();
  });
});

describe("purchase sheet", () => {
  it("creates one order for two presses of 下单, also after going back from the payment step", async () => {
    // The second press lands on the busy (disabled) button, as a quick double press would.
    const user = userEvent.setup({ pointerEventsCheck: PointerEventsCheckLevel.Never });
    const created = deferred<string>();
    mock.createOrder.mockReturnValue(created.promise);
    mock.fetchOrderDetail.mockResolvedValue(detail("T1", 12000));
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    expect(within(sheet).getByText("已选套餐")).toBeInTheDocument();
    const order = within(sheet).getByRole("button", { name: "下单" });
    await user.click(order);
    await user.click(order);
    await waitFor(() => expect(mock.createOrder).toHaveBeenCalledTimes(1));
    expect(within(sheet).getByRole("button", { name: "正在下单" })).toBeDisabled();
    await act(async () => {
      created.resolve("T1");
      await created.promise;
    });

    expect(await within(sheet).findByRole("heading", { name: "您的订单" })).toBeInTheDocument();
    expect(await within(sheet).findByRole("region", { name: "订单信息" })).toHaveTextContent("¥120.00");
    await user.click(within(sheet).getByRole("button", { name: "返回" }));
    await user.click(await within(sheet).findByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("heading", { name: "您的订单" })).toBeInTheDocument();
    expect(mock.createOrder).toHaveBeenCalledTimes(1);
    expect(mock.createOrder).toHaveBeenCalledWith("AUTH", 2, "quarter_price");
  });

  it("offers to cancel a pending order and then places the new one", async () => {
    const user = userEvent.setup();
    mock.createOrder
      .mockRejectedValueOnce(new PassportApiError("您有未付款的订单"))
      .mockResolvedValueOnce("T2");
    mock.fetchFirstPendingOrder.mockResolvedValue({
      tradeNo: "P1",
      planId: 1,
      period: "month_price",
      status: 0,
      createdAtMillis: 1,
      planName: "入门版",
      totalAmountCents: 1500,
    });
    mock.fetchOrderDetail.mockResolvedValue(detail("T2", 12000));
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));

    const dialog = await screen.findByRole("dialog", { name: "待支付订单" });
    expect(dialog).toHaveTextContent("您有未付款的订单");
    await user.click(within(dialog).getByRole("button", { name: "取消待支付订单" }));
    await waitFor(() => expect(mock.createOrder).toHaveBeenCalledTimes(2));
    expect(mock.cancelOrder).toHaveBeenCalledWith("AUTH", "P1");
    expect(mock.cancelOrder.mock.invocationCallOrder[0]).toBeLessThan(
      mock.createOrder.mock.invocationCallOrder[1]!,
    );
    expect(await screen.findByRole("heading", { name: "您的订单" })).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "待支付订单" })).toBeNull();
  });

  it("shows a failed cancellation of the pending order in the sheet", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockRejectedValue(new PassportApiError("您有未付款的订单"));
    mock.fetchFirstPendingOrder.mockResolvedValue({
      tradeNo: "P1",
      planId: 1,
      period: "month_price",
      status: 0,
      createdAtMillis: 1,
      planName: "",
      totalAmountCents: 0,
    });
    mock.cancelOrder.mockRejectedValue(new TypeError("Failed to fetch"));
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    await user.click(await screen.findByRole("button", { name: "取消待支付订单" }));
    expect(await within(sheet).findByText("取消订单失败，请稍后重试")).toBeInTheDocument();
    expect(mock.createOrder).toHaveBeenCalledTimes(1);
  });

  it("asks before overwriting the active subscription", async () => {
    const user = userEvent.setup();
    mock.getSubscribe.mockResolvedValue({ ...inactive, isActive: true, planId: 1 });
    mock.createOrder.mockResolvedValue("T3");
    mock.fetchOrderDetail.mockResolvedValue(detail("T3", 12000));
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    const dialog = await screen.findByRole("dialog", { name: "注意" });
    expect(dialog).toHaveTextContent("请注意，变更订阅会导致当前的订阅被覆盖。");
    expect(mock.createOrder).not.toHaveBeenCalled();
    await user.click(within(dialog).getByRole("button", { name: "好" }));
    await waitFor(() => expect(mock.createOrder).toHaveBeenCalledTimes(1));
  });

  it("pays an order that costs nothing without a method, with method 1", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("T4");
    mock.fetchOrderDetail.mockResolvedValue(detail("T4", 0));
    mock.checkoutOrder.mockResolvedValue({ type: -1, data: "" });
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByText("无需额外支付")).toBeInTheDocument();
    expect(within(sheet).queryByRole("radiogroup", { name: "支付方式" })).toBeNull();
    const confirm = within(sheet).getByRole("button", { name: "确认支付" });
    expect(confirm).toBeEnabled();
    await user.click(confirm);
    expect(await within(sheet).findByText("支付成功")).toBeInTheDocument();
    expect(mock.checkoutOrder).toHaveBeenCalledWith("AUTH", "T4", 1);
    expect(mock.fetchPaymentMethods).not.toHaveBeenCalled();

    await user.click(within(sheet).getByRole("button", { name: "完成" }));
    await waitFor(() => expect(shownLocation).toEqual({ pathname: "/", state: { tab: "profile" } }));
  });

  it("cancels the order it created when the sheet is closed", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("T5");
    mock.fetchOrderDetail.mockResolvedValue(detail("T5", 12000));
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    await user.click(within(sheet).getByRole("button", { name: "取消" }));
    expect(mock.cancelOrder).toHaveBeenCalledWith("AUTH", "T5");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("drops the order of another period and creates one for the new period", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValueOnce("T1").mockResolvedValueOnce("T2");
    mock.fetchOrderDetail.mockImplementation((_auth, tradeNo) =>
      Promise.resolve(
        detail(tradeNo, tradeNo === "T1" ? 12000 : 2500, tradeNo === "T1" ? "quarter_price" : "month_price"),
      ),
    );
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("region", { name: "订单信息" })).toHaveTextContent("¥120.00");
    await user.click(within(sheet).getByRole("button", { name: "返回" }));
    await user.click(await within(sheet).findByRole("radio", { name: /1个月/ }));
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("region", { name: "订单信息" })).toHaveTextContent("¥25.00");
    expect(mock.createOrder.mock.calls).toEqual([
      ["AUTH", 2, "quarter_price"],
      ["AUTH", 2, "month_price"],
    ]);
  });

  it("cancels an order that is created after the sheet was closed", async () => {
    const user = userEvent.setup();
    const created = deferred<string>();
    mock.createOrder.mockReturnValue(created.promise);
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    await user.click(within(sheet).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(mock.cancelOrder).not.toHaveBeenCalled();
    await act(async () => {
      created.resolve("T7");
      await created.promise;
    });
    await waitFor(() => expect(mock.cancelOrder).toHaveBeenCalledWith("AUTH", "T7"));
    expect(mock.fetchOrderDetail).not.toHaveBeenCalled();
  });

  it("checks out with the method the user selected", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("T8");
    mock.fetchOrderDetail.mockResolvedValue(detail("T8", 12000));
    mock.fetchPaymentMethods.mockResolvedValue([
      { id: 5, name: "支付宝", payment: "AlipayF2F", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
      { id: 9, name: "微信支付", payment: "WechatPay", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
    ]);
    mock.checkoutOrder.mockResolvedValue({ type: -1, data: "" });
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    await user.click(await within(sheet).findByRole("radio", { name: "微信支付" }));
    await user.click(within(sheet).getByRole("button", { name: "确认支付" }));
    expect(await within(sheet).findByText("支付成功")).toBeInTheDocument();
    expect(mock.checkoutOrder).toHaveBeenCalledWith("AUTH", "T8", 9);
  });

  it.each([
    ["the order detail", "订单不存在", "正在加载订单详情"],
    ["the payment methods", "支付通道维护中", "正在加载支付方式"],
  ])("shows a spinner while %s load again after 重试", async (what, errorText, spinner) => {
    const user = userEvent.setup();
    const again = deferred<void>();
    mock.createOrder.mockResolvedValue("T9");
    const read = what === "the order detail" ? mock.fetchOrderDetail : mock.fetchPaymentMethods;
    mock.fetchOrderDetail.mockResolvedValue(detail("T9", 12000));
    const methods = await mock.fetchPaymentMethods("AUTH");
    mock.fetchPaymentMethods.mockClear();
    read.mockRejectedValueOnce(new PassportApiError(errorText)).mockImplementationOnce(async () => {
      await again.promise;
      return (what === "the order detail" ? detail("T9", 12000) : methods) as never;
    });
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByText(errorText)).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "重试" }));
    expect(await within(sheet).findByRole("progressbar", { name: spinner })).toBeInTheDocument();
    expect(within(sheet).queryByText(errorText)).toBeNull();
    await act(async () => {
      again.resolve();
      await again.promise;
    });
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
  });
});

describe("payment status", () => {
  afterEach(() => vi.useRealTimers());

  /** Up to the QR code; from the checkout on, time is the test's. */
  async function startQrPayment() {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("T6");
    mock.fetchOrderDetail.mockResolvedValue(detail("T6", 12000));
    mock.checkoutOrder.mockResolvedValue({ type: 0, data: "qr://pay/T6" });
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    vi.useFakeTimers();
    fireEvent.click(within(sheet).getByRole("button", { name: "确认支付" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("dialog", { name: "支付二维码" })).toBeInTheDocument();
    expect(within(sheet).getByText("等待支付中… (0秒)")).toBeInTheDocument();
    return sheet;
  }

  it("polls every two seconds until the order is paid", async () => {
    mock.checkOrderStatus.mockResolvedValueOnce(0).mockResolvedValueOnce(3);
    const sheet = await startQrPayment();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(mock.checkOrderStatus).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(1);
    expect(mock.checkOrderStatus).toHaveBeenCalledWith("AUTH", "T6");
    expect(within(sheet).getByText("等待支付中… (2秒)")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(within(sheet).getByText("支付成功")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(500)); // the QR dialog's exit
    expect(within(sheet).getByText("感谢您的订阅")).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "支付二维码" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(2);
  });

  it("gives up after 120 pending answers and goes back to the payment step", async () => {
    mock.checkOrderStatus.mockResolvedValue(0);
    const sheet = await startQrPayment();
    await act(() => vi.advanceTimersByTimeAsync(239_999));
    expect(within(sheet).queryByText("支付未完成")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(within(sheet).getByText("支付未完成")).toBeInTheDocument();
    expect(within(sheet).getByText("未检测到支付结果，请稍后在订单中确认")).toBeInTheDocument();
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(120);
    await act(() => vi.advanceTimersByTimeAsync(500)); // the QR dialog's exit
    fireEvent.click(within(sheet).getByRole("button", { name: "完成" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    // The order is kept: paying can start again.
    expect(within(sheet).getByRole("button", { name: "确认支付" })).toBeEnabled();
  });

  it("goes back to the payment step on a status it does not know", async () => {
    mock.checkOrderStatus.mockResolvedValue(4);
    const sheet = await startQrPayment();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    await act(() => vi.advanceTimersByTimeAsync(500)); // the QR dialog's exit
    expect(screen.queryByRole("dialog", { name: "支付二维码" })).toBeNull();
    expect(within(sheet).getByRole("button", { name: "确认支付" })).toBeEnabled();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(mock.checkOrderStatus).toHaveBeenCalledTimes(1);
  });
});

describe("an order being paid", () => {
  afterEach(() => vi.useRealTimers());

  async function qrPayment(status: number | "pending") {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValueOnce("T6").mockResolvedValueOnce("T10");
    mock.fetchOrderDetail.mockImplementation((_auth, tradeNo) => Promise.resolve(detail(tradeNo, 12000)));
    mock.checkoutOrder.mockResolvedValue({ type: 0, data: "qr://pay/T6" });
    if (status === "pending") mock.checkOrderStatus.mockResolvedValue(0);
    else mock.checkOrderStatus.mockResolvedValue(status);
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    vi.useFakeTimers();
    fireEvent.click(within(sheet).getByRole("button", { name: "确认支付" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    // Scanned on the phone: the QR code is closed, the sheet waits on.
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "支付二维码" })).getByRole("button", { name: "关闭" }),
    );
    await act(() => vi.advanceTimersByTimeAsync(500));
    return sheet;
  }

  it.each([
    ["while the waiting panel shows", 0, /等待支付中/],
    ["after the wait timed out", 240_000, "未检测到支付结果，请稍后在订单中确认"],
  ])("is not cancelled by Escape or a tap outside %s", async (_when, waitMs, shown) => {
    const sheet = await qrPayment("pending");
    await act(() => vi.advanceTimersByTimeAsync(waitMs));
    expect(within(sheet).getByText(shown)).toBeInTheDocument();
    fireEvent.keyDown(sheet, { key: "Escape" });
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByRole("dialog")).toBe(sheet);
    expect(within(sheet).getByText(shown)).toBeInTheDocument();
    expect(mock.cancelOrder).not.toHaveBeenCalled();
  });

  it("drops a cancelled order, so that 下单 creates a new one", async () => {
    const sheet = await qrPayment(2);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(within(sheet).getByText("订单已取消")).toBeInTheDocument();
    fireEvent.click(within(sheet).getByRole("button", { name: "完成" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(within(sheet).getByRole("button", { name: "下单" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(mock.createOrder).toHaveBeenCalledTimes(2);
    expect(within(sheet).getByRole("heading", { name: "您的订单" })).toBeInTheDocument();
    expect(mock.fetchOrderDetail).toHaveBeenLastCalledWith("AUTH", "T10");
  });
});

describe("a payment page the browser does not open", () => {
  it("says so and offers to open it again or show it as a QR code", async () => {
    const user = userEvent.setup();
    // An address the app refuses to hand to the system's opener (a blank inside).
    const page = "https://pay.example.test/pay?trade_no=T11 x";
    mock.createOrder.mockResolvedValue("T11");
    mock.fetchOrderDetail.mockResolvedValue(detail("T11", 12000));
    mock.checkoutOrder.mockResolvedValue({ type: 1, data: page });
    mock.checkOrderStatus.mockResolvedValue(0);
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    await user.click(within(sheet).getByRole("button", { name: "确认支付" }));
    const alert = await within(sheet).findByText("无法打开支付页面，请重新打开，或扫描二维码支付", {
      selector: "[role=alert]",
    });
    expect(alert).toBeInTheDocument();
    expect(within(sheet).getByText(/等待支付中/)).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "重新打开支付页面" }));
    expect(within(sheet).getByRole("button", { name: "显示二维码" })).toBeInTheDocument();
    await user.click(within(sheet).getByRole("button", { name: "显示二维码" }));
    const qr = await screen.findByRole("dialog", { name: "支付二维码" });
    expect(await within(qr).findByRole("img", { name: "二维码" })).toBeInTheDocument();
  });
});

describe("after a payment went through", () => {
  beforeEach(() => {
    for (const name of ["subscribe", "userInfo"]) queryClient.setQueryData([name, "AUTH"], { seeded: name });
  });
  afterEach(() => queryClient.clear());

  const stale = () =>
    ["subscribe", "userInfo"].map((name) => queryClient.getQueryState([name, "AUTH"])?.isInvalidated ?? null);

  it.each([
    ["completed at checkout", { type: -1, data: "" }, null],
    ["paid while polled", { type: 0, data: "qr://pay/T12" }, "poll"],
    ["said paid by the user", { type: 0, data: "qr://pay/T12" }, "已完成支付"],
  ] as const)("marks the subscription and the balance stale: %s", async (_how, result, then) => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("T12");
    mock.fetchOrderDetail.mockResolvedValue(detail("T12", 12000));
    mock.checkoutOrder.mockResolvedValue(result);
    mock.checkOrderStatus.mockResolvedValue(1);
    renderPlan();
    const sheet = await openSheetFor(user, "立即订阅 ¥120.0 (3个月)");
    await user.click(within(sheet).getByRole("button", { name: "下单" }));
    expect(await within(sheet).findByRole("radio", { name: "支付宝" })).toBeChecked();
    expect(stale()).toEqual([false, false]);
    await user.click(within(sheet).getByRole("button", { name: "确认支付" }));
    if (then === "已完成支付") {
      await user.click(
        within(screen.getByRole("dialog", { name: "支付二维码" })).getByRole("button", { name: "关闭" }),
      );
      await user.click(await within(sheet).findByRole("button", { name: "已完成支付" }));
      await waitFor(() => expect(shownLocation).toEqual({ pathname: "/", state: { tab: "profile" } }));
    } else {
      expect(await within(sheet).findByText("支付成功", {}, { timeout: 5000 })).toBeInTheDocument();
    }
    expect(stale()).toEqual([true, true]);
  });
});

describe("renewal request", () => {
  it("opens the sheet for the requested plan and period, once, and drops the request", async () => {
    renderPlan({ renew: { planId: 2, periodKey: "month_price" } });
    const sheet = await screen.findByRole("dialog");
    expect(within(sheet).getByRole("radio", { name: /1个月/ })).toBeChecked();
    expect(screen.getByRole("tab", { name: "1个月", hidden: true })).toHaveAttribute("aria-selected", "true");
    await waitFor(() => expect(shownLocation).toEqual({ pathname: "/plan", state: null }));
  });

  it("goes back to the profile tab for a plan the list does not hold", async () => {
    renderPlan({ renew: { planId: 9, periodKey: "month_price" } });
    await waitFor(() => expect(shownLocation).toEqual({ pathname: "/", state: { tab: "profile" } }));
  });

  it("asks before a traffic reset and places the reset order", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockResolvedValue("R1");
    mock.fetchOrderDetail.mockResolvedValue(detail("R1", 1500, "reset_price"));
    renderPlan({ renew: { planId: 2, periodKey: "reset_price" } });
    const confirm = await screen.findByRole("dialog", { name: "重置本周期流量？" });
    await user.click(within(confirm).getByRole("button", { name: "确认重置" }));
    const summary = await screen.findByRole("region", { name: "订单信息" });
    expect(summary).toHaveTextContent("标准版-重置流量");
    expect(mock.createOrder).toHaveBeenCalledWith("AUTH", 2, "reset_price");
  });
});

describe("leaving", () => {
  afterEach(() => vi.useRealTimers());

  it("fades out and goes back after 300 ms when opened over a screen; a second close is ignored", async () => {
    const background = { pathname: "/", search: "", hash: "", state: { tab: "profile" }, key: "bg" };
    render(
      <TestProviders>
        <MemoryRouter
          initialEntries={["/orders", "/", { pathname: "/plan", state: { backgroundLocation: background } }]}
          initialIndex={2}
        >
          <LocationProbe />
          <Routes>
            <Route path="/plan" element={<PlanScreen />} />
            <Route path="*" element={<p>其他</p>} />
          </Routes>
        </MemoryRouter>
      </TestProviders>,
    );
    const close = await screen.findByRole("button", { name: "返回" });
    await waitFor(() => expect(close).toHaveFocus());
    vi.useFakeTimers();
    fireEvent.click(close);
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(shownLocation?.pathname).toBe("/plan");
    expect(screen.getByRole("main")).toHaveStyle({ opacity: "0" });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shownLocation?.pathname).toBe("/");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(shownLocation?.pathname).toBe("/");
  });

  it("goes to the profile tab when opened as a screen of its own", async () => {
    renderPlan();
    await screen.findByRole("tab", { name: "3个月" });
    vi.useFakeTimers();
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(shownLocation).toEqual({ pathname: "/", state: { tab: "profile" } });
  });
});
