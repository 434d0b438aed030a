// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import {
  PassportApiError,
  type OrderSummary,
  type SubscriptionInfo,
  type TicketSummary,
  type UserInfo,
  type UserPlan,
} from "../../account";
import type * as AccountModule from "../../account";
import { overrideBuildSettings } from "../../account/buildSettings";
import { createAppQueryClient } from "../../services/queryClient";
import { useToastStore } from "../../services/toast";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { ProfileTab } from "./ProfileTab";

const account = vi.hoisted(() => ({
  isAdminLoggedIn: vi.fn<(auth: string) => Promise<boolean>>(),
  getUserInfo: vi.fn<(auth: string) => Promise<unknown>>(),
  getSubscribe: vi.fn<(auth: string) => Promise<unknown>>(),
  fetchUserOrders: vi.fn<(auth: string) => Promise<unknown>>(),
  fetchUserPlans: vi.fn<(auth: string) => Promise<unknown>>(),
  fetchUserTickets: vi.fn<(auth: string) => Promise<unknown>>(),
}));
vi.mock("../../account", async (importOriginal) => ({
  ...(await importOriginal<typeof AccountModule>()),
  ...account,
}));

const auth = "auth-1";
const info: UserInfo = { email: "demo@orvyn.test", balanceCents: 1200, commissionBalanceCents: 2500 };
const subscription: SubscriptionInfo = {
  planId: 2,
  planName: "标准版",
  planDescription: "",
  expireDateLabel: "2031-01-01",
  isActive: true,
  uploadBytes: 0,
  downloadBytes: 0,
  transferEnableBytes: 0,
  resetDay: 0,
  nextResetAtMillis: 0,
  resetPriceCents: 0,
};
const plans: UserPlan[] = [
  {
    id: 2,
    name: "标准版",
    content: "",
    contentHtml: "",
    tags: [],
    prices: { month_price: 2500, quarter_price: 6800 },
  },
];
const order = (status: number, period: string, createdAtMillis: number): OrderSummary => ({
  tradeNo: `T${createdAtMillis}`,
  planId: 2,
  period,
  status,
  createdAtMillis,
  planName: "标准版",
  totalAmountCents: 2500,
});
const orders = [
  order(0, "month_price", 5),
  order(3, "quarter_price", 4),
  order(0, "year_price", 3),
  order(3, "month_price", 1),
  order(0, "month_price", 2),
];
const tickets: TicketSummary[] = [
  { id: 1, subject: "慢", level: 1, status: 0, replyStatus: 1, createdAtMillis: 1, updatedAtMillis: 1 },
  { id: 2, subject: "票", level: 1, status: 1, replyStatus: 1, createdAtMillis: 1, updatedAtMillis: 1 },
];

interface Seed {
  info?: UserInfo;
  subscription?: SubscriptionInfo;
}

function seededClient({ info: i = info, subscription: s = subscription }: Seed = {}): QueryClient {
  const client = createAppQueryClient();
  client.setDefaultOptions({ queries: { staleTime: 300_000, retry: false } });
  client.setQueryData(["userInfo", auth], i);
  client.setQueryData(["subscribe", auth], s);
  client.setQueryData(["userOrders", auth], orders);
  client.setQueryData(["userPlans", auth], plans);
  client.setQueryData(["userTickets", auth], tickets);
  return client;
}

function Where() {
  const location = useLocation();
  return (
    <output aria-label="location">
      {JSON.stringify({ path: location.pathname, state: location.state as unknown })}
    </output>
  );
}

function renderTab(client: QueryClient) {
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[{ pathname: "/", state: { tab: "profile" } }]}>
        <Routes>
          <Route path="/" element={<ProfileTab />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

function location(): { path: string; state: Record<string, unknown> | null } {
  return JSON.parse(screen.getByRole("status", { name: "location" }).textContent ?? "{}") as never;
}

const logout = vi.fn(() => Promise.resolve());
const disconnect = vi.fn(() => Promise.resolve());

beforeEach(() => {
  vi.clearAllMocks();
  account.fetchUserOrders.mockResolvedValue(orders);
  account.fetchUserPlans.mockResolvedValue(plans);
  account.fetchUserTickets.mockResolvedValue(tickets);
  useSessionStore.setState({ hydrated: true, loggedIn: true, authData: auth, clientToken: "", logout });
  useConnectionStore.setState({ running: false, disconnect });
  overrideBuildSettings({ debugAccessCode: "58206142" });
});

afterEach(() => {
  vi.useRealTimers();
  overrideBuildSettings(null);
});

describe("the unlock gesture", () => {
  const avatar = () => screen.getByRole("button", { name: "账号头像 demo@orvyn.test" });

  async function taps(gapsMs: number[]) {
    fireEvent.click(avatar());
    for (const gap of gapsMs) {
      vi.advanceTimersByTime(gap);
      fireEvent.click(avatar());
    }
    await act(() => Promise.resolve());
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "performance"] });
    account.isAdminLoggedIn.mockResolvedValue(true);
  });

  it("opens the code dialog after three taps within 3000 ms of each other, for an administrator", async () => {
    renderTab(seededClient());
    await taps([1500, 3000]);
    expect(account.isAdminLoggedIn).toHaveBeenCalledExactlyOnceWith(auth);
    const dialog = await screen.findByRole("dialog", { name: "输入调试密码" });
    expect(dialog).toBeInTheDocument();
    expect(screen.getByLabelText("密码")).toHaveValue("");
  });

  it("starts counting again after a pause of more than 3000 ms", async () => {
    renderTab(seededClient());
    await taps([1000, 3001, 1000]);
    expect(account.isAdminLoggedIn).not.toHaveBeenCalled();
    await taps([]);
    expect(account.isAdminLoggedIn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a user who is no administrator", () => account.isAdminLoggedIn.mockResolvedValue(false)],
    ["a failed check", () => account.isAdminLoggedIn.mockRejectedValue(new Error("connect_failed"))],
  ])("keeps the dialog closed for %s", async (_name, arrange) => {
    arrange();
    renderTab(seededClient());
    await taps([10, 10]);
    await act(() => Promise.resolve());
    expect(account.isAdminLoggedIn).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("closes after the third wrong code; a new try needs three new taps", async () => {
    renderTab(seededClient());
    await taps([10, 10]);
    const field = await screen.findByLabelText("密码");
    for (const wrong of ["1", "2"]) {
      fireEvent.change(field, { target: { value: wrong } });
      fireEvent.click(screen.getByRole("button", { name: "确定" }));
      expect(field).toHaveValue("");
      expect(screen.getByRole("dialog", { name: "输入调试密码" })).toBeInTheDocument();
    }
    fireEvent.change(field, { target: { value: "3" } });
    fireEvent.keyDown(field, { key: "Enter", code: "Enter" });
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await taps([10, 10]);
    const again = await screen.findByLabelText("密码");
    expect(again).toHaveValue("");
    fireEvent.change(again, { target: { value: "58206142" } });
    fireEvent.submit(again.closest("form")!);
    expect(location().path).toBe("/debug/api-endpoint");
  });

  it("forgets the attempts when the dialog is cancelled", async () => {
    renderTab(seededClient());
    await taps([10, 10]);
    for (const wrong of ["1", "2"]) {
      fireEvent.change(screen.getByLabelText("密码"), { target: { value: wrong } });
      fireEvent.click(screen.getByRole("button", { name: "确定" }));
    }
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await taps([10, 10]);
    fireEvent.change(await screen.findByLabelText("密码"), { target: { value: "wrong" } });
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(screen.getByRole("dialog", { name: "输入调试密码" })).toBeInTheDocument();
  });
});

describe("a lost session", () => {
  function failingInfo(code: number) {
    const client = seededClient();
    client.removeQueries({ queryKey: ["userInfo", auth] });
    account.getUserInfo.mockRejectedValue(new PassportApiError("登录已过期", code));
    return client;
  }

  it.each([401, 403])(
    "while connected disconnects first, then signs out and goes to sign-in (%s)",
    async (code) => {
      const calls: string[] = [];
      disconnect.mockImplementation(() => {
        calls.push("disconnect");
        return Promise.resolve();
      });
      logout.mockImplementation(() => {
        calls.push("logout");
        return Promise.resolve();
      });
      useConnectionStore.setState({ running: true });
      renderTab(failingInfo(code));
      await waitFor(() => expect(location().path).toBe("/login"));
      expect(calls).toEqual(["disconnect", "logout"]);
    },
  );

  it("signs out even when the disconnect fails", async () => {
    disconnect.mockRejectedValue(new Error("stop failed"));
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    useConnectionStore.setState({ running: true });
    renderTab(failingInfo(401));
    await waitFor(() => expect(location().path).toBe("/login"));
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it("does not disconnect when the engine is not running", async () => {
    renderTab(failingInfo(403));
    await waitFor(() => expect(location().path).toBe("/login"));
    expect(disconnect).not.toHaveBeenCalled();
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it("keeps the session on other failures and shows them with the fallback text", async () => {
    renderTab(failingInfo(500));
    expect(await screen.findByText("登录已过期")).toBeInTheDocument();
    account.getUserInfo.mockRejectedValue(new PassportApiError("HTTP 502", 502));
    await userEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(await screen.findByText("无法取得用户信息")).toBeInTheDocument();
    expect(logout).not.toHaveBeenCalled();
  });
});

describe("the cards", () => {
  it("shows the subscription, the badges and renews with the current period", async () => {
    renderTab(seededClient());
    expect(screen.getByText("订阅中")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "我的订单，有 3 个订单待支付" })).toBeInTheDocument();
    expect(
      screen.getByRole("button", { name: "客服支持（售前和售后），有 1 个工单待查看客服回复" }),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "我的邀请" })).toBeInTheDocument();
    expect(screen.getByText("版本 V6.1.3")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "续费" }));
    const where = location();
    expect(where.path).toBe("/plan");
    expect(where.state).toMatchObject({
      renew: { planId: 2, periodKey: "quarter_price" },
      backgroundLocation: { pathname: "/", state: { tab: "profile" } },
      returnFocusId: "profile-renew",
    });
  });

  it("treats a trial plan as no subscription", () => {
    renderTab(seededClient({ subscription: { ...subscription, planName: "免费试用" } }));
    expect(screen.getByText("未订阅")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "选购套餐" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "续费" })).not.toBeInTheDocument();
  });

  it("marks an expired plan", () => {
    renderTab(seededClient({ subscription: { ...subscription, isActive: false } }));
    expect(screen.getByText("未订阅")).toBeInTheDocument();
    expect(screen.getByText("2031-01-01（已过期）")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "转换套餐" })).toBeInTheDocument();
  });

  it("refreshes everything from the hidden button and says so", async () => {
    account.getUserInfo.mockResolvedValue({ ...info, balanceCents: 9900 });
    account.getSubscribe.mockResolvedValue(subscription);
    renderTab(seededClient());
    await userEvent.click(screen.getByRole("button", { name: "刷新我的页面" }));
    await waitFor(() => expect(useToastStore.getState().message).toBe("已更新"));
    expect(screen.getByText("CN¥ 99.00")).toBeInTheDocument();
    expect(account.getSubscribe).toHaveBeenCalledTimes(1);
  });
});
