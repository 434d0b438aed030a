// @vitest-environment jsdom
import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { PassportApiError, type SubscriptionInfo, type TrafficLogEntry } from "../../account";
import * as api from "../../account/api";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { initialSessionFields } from "../../stores/sessionStore";
import { TestProviders } from "../../../tests/ui/providers";
import { TrafficScreen } from "./TrafficScreen";

// Screens with MUI render slowly in jsdom on a busy machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

vi.mock("../../account/api", async (importOriginal) => {
  const original = await importOriginal<typeof api>();
  return Object.fromEntries(Object.keys(original).map((name) => [name, vi.fn()]));
});

const mock = vi.mocked(api);
const G = 2 ** 30;
const M = 2 ** 20;
const dayStart = (daysAgo: number) => {
  const d = new Date();
  return Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate() - daysAgo).getTime() / 1000);
};

const subscription: SubscriptionInfo = {
  planId: 2,
  planName: "标准版",
  planDescription: "",
  expireDateLabel: "2099-01-01",
  isActive: true,
  uploadBytes: 0,
  downloadBytes: 0,
  transferEnableBytes: 100 * G,
  resetDay: 0,
  // The cycle started 20 days ago at the latest.
  nextResetAtMillis: new Date(Date.now() + 10 * 86_400_000).getTime(),
  resetPriceCents: 1500,
};

function entries(days: number): TrafficLogEntry[] {
  return Array.from({ length: days }, (_, i) => ({
    uploadBytes: 100 * M,
    downloadBytes: 412 * M,
    recordAtSec: dayStart(i + 1),
    serverRate: 1,
  }));
}

function renderTraffic() {
  return render(
    <TestProviders>
      <MemoryRouter initialEntries={["/traffic"]}>
        <TrafficScreen />
      </MemoryRouter>
    </TestProviders>,
  );
}

beforeEach(() => {
  vi.resetAllMocks();
  useSessionStore.setState({ ...initialSessionFields, hydrated: true, loggedIn: true, authData: "AUTH" });
  mock.getSubscribe.mockResolvedValue(subscription);
  mock.fetchTrafficLog.mockResolvedValue(entries(12));
});

describe("traffic details", () => {
  it("shows ten rows, then ten more, with totals and the rows' labels", async () => {
    const user = userEvent.setup();
    mock.fetchTrafficLog.mockResolvedValue([
      ...entries(12),
      { uploadBytes: 1 * G, downloadBytes: 1 * G, recordAtSec: dayStart(1), serverRate: 2 },
    ]);
    renderTraffic();
    const table = await screen.findByRole("table", { name: "每日流量记录" });
    expect(screen.getByText("共 12 笔")).toBeInTheDocument();
    expect(within(table).getAllByRole("row")).toHaveLength(11);
    // Yesterday: 512 MB at rate 1 and 2 GB at rate 2 in one row.
    const first = within(table).getAllByRole("row")[1]!;
    expect(first).toHaveAccessibleName(/，上行 1.10G，下行 1.40G，倍率 1.8x，总计 4.50G$/);
    const totals = screen.getByRole("group", { name: "本计费周期流量汇总" });
    expect(totals).toHaveTextContent("实际上行2.2 GB");
    expect(screen.getByText("已载入 12 笔流量记录")).toHaveAttribute("role", "status");

    await user.click(screen.getByRole("button", { name: "载入更多记录" }));
    expect(within(table).getAllByRole("row")).toHaveLength(13);
    expect(screen.queryByRole("button", { name: "载入更多记录" })).toBeNull();
  });

  it("shows the service's message and retries", async () => {
    const user = userEvent.setup();
    mock.fetchTrafficLog.mockRejectedValueOnce(new PassportApiError("流量统计暂不可用"));
    renderTraffic();
    const retry = await screen.findByRole("button", { name: "重试" });
    expect(screen.getByText("流量统计暂不可用", { selector: "[role=status]" })).toBeInTheDocument();
    expect(retry.parentElement).toHaveTextContent("流量统计暂不可用");
    await user.click(retry);
    expect(await screen.findByRole("table", { name: "每日流量记录" })).toBeInTheDocument();
  });

  it("offers no reset for a plan without a reset price", async () => {
    mock.getSubscribe.mockResolvedValue({ ...subscription, resetPriceCents: 0 });
    renderTraffic();
    await screen.findByRole("table", { name: "每日流量记录" });
    expect(screen.queryByRole("button", { name: "重置流量" })).toBeNull();
  });
});

describe("traffic reset", () => {
  it("cancels a pending order from the dialog, then opens the pay-order sheet", async () => {
    const user = userEvent.setup();
    mock.createOrder
      .mockRejectedValueOnce(new PassportApiError("您有未付款的订单"))
      .mockResolvedValueOnce("R2");
    mock.fetchFirstPendingOrder.mockResolvedValue({
      tradeNo: "P9",
      planId: 2,
      period: "month_price",
      status: 0,
      createdAtMillis: 1,
      planName: "标准版",
      totalAmountCents: 2500,
    });
    mock.cancelOrder.mockResolvedValue(undefined);
    mock.fetchOrderDetail.mockResolvedValue({
      tradeNo: "R2",
      period: "reset_price",
      planName: "标准版",
      listPriceCents: 1500,
      surplusAmountCents: 0,
      balanceAmountCents: 0,
      discountAmountCents: 0,
      totalAmountCents: 1500,
      status: 0,
      createdAtMillis: 1,
      transferEnableBytes: 100,
    });
    mock.fetchPaymentMethods.mockResolvedValue([
      { id: 3, name: "微信支付", payment: "WxPay", icon: "", handlingFeeFixed: 0, handlingFeePercent: 0 },
    ]);
    renderTraffic();
    await user.click(await screen.findByRole("button", { name: "重置流量" }));
    const confirm = await screen.findByRole("dialog", { name: "重置本周期流量？" });
    await user.click(within(confirm).getByRole("button", { name: "确认重置" }));

    const dialog = await screen.findByRole("dialog", { name: "待支付订单" });
    expect(dialog).toHaveTextContent("您有未付款的订单");
    await user.click(within(dialog).getByRole("button", { name: "取消待支付订单" }));
    await waitFor(() => expect(mock.createOrder).toHaveBeenCalledTimes(2));
    expect(mock.cancelOrder).toHaveBeenCalledWith("AUTH", "P9");
    expect(mock.createOrder).toHaveBeenLastCalledWith("AUTH", 2, "reset_price");

    const sheet = await screen.findByRole("dialog", { name: "您的订单" });
    expect(await within(sheet).findByRole("region", { name: "订单信息" })).toHaveTextContent(
      "标准版-重置流量",
    );
    expect(within(sheet).getByRole("radio", { name: "微信支付" })).toBeChecked();
  });

  it("says so when the reset order cannot be created", async () => {
    const user = userEvent.setup();
    mock.createOrder.mockRejectedValue(new TypeError("Failed to fetch"));
    mock.fetchFirstPendingOrder.mockResolvedValue(null);
    renderTraffic();
    await user.click(await screen.findByRole("button", { name: "重置流量" }));
    await user.click(await screen.findByRole("button", { name: "确认重置" }));
    expect(await screen.findByText("无法创建订单", { selector: "[role=alert]" })).toBeInTheDocument();
  });
});

describe("a session that is gone", () => {
  it("signs out through 重试 after ending the connection", async () => {
    const user = userEvent.setup();
    const calls: string[] = [];
    useConnectionStore.setState({
      running: true,
      connecting: false,
      disconnect: () => {
        calls.push("disconnect");
        return Promise.resolve();
      },
    });
    useSessionStore.setState({
      authData: "",
      logout: () => {
        calls.push("logout");
        return Promise.resolve();
      },
    });
    renderTraffic();
    expect(await screen.findByText("尚未登录或登录已失效", { selector: "p" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "重试" }));
    await waitFor(() => expect(calls).toEqual(["disconnect", "logout"]));
  });
});
