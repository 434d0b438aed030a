// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { PassportApiError, type CommissionLogItem } from "../../account";
import { createAppQueryClient } from "../../services/queryClient";
import { useSessionStore } from "../../stores/session";
import type { InviteApi } from "./inviteApi";
import { InviteScreen } from "./InviteScreen";

function item(i: number): CommissionLogItem {
  return {
    inviteeEmail: `friend${i}@orvyn.test`,
    amountCents: 100 + i,
    status: i % 2,
    createdAtMillis: 0,
    typeLabel: "",
  };
}

/** A referral account with a commission balance and `total` log entries, changed by transfers. */
function fakeAccount(balanceCents: number, total = 3) {
  const state = { balanceCents, accountBalanceCents: 0 };
  const log = Array.from({ length: total }, (_, i) => item(i + 1));
  const api = {
    userInfo: vi.fn(() =>
      Promise.resolve({
        email: "demo@orvyn.test",
        balanceCents: state.accountBalanceCents,
        commissionBalanceCents: state.balanceCents,
      }),
    ),
    invite: vi.fn(() =>
      Promise.resolve({
        codes: [
          { code: "OLD1", status: 1 },
          { code: "ORVYN8K2", status: 0 },
        ],
        registeredCount: 3,
        totalCommissionCents: 4500,
        pendingCommissionCents: 500,
        commissionRatePercent: 20,
        availableCommissionCents: state.balanceCents,
      }),
    ),
    createCode: vi.fn(() => Promise.resolve()),
    logs: vi.fn((_auth: string, page: number, size: number) =>
      Promise.resolve({ items: log.slice((page - 1) * size, page * size), total: log.length }),
    ),
    transfer: vi.fn((_auth: string, cents: number) => {
      if (cents > state.balanceCents) return Promise.reject(new PassportApiError("推广佣金余额不足"));
      state.balanceCents -= cents;
      state.accountBalanceCents += cents;
      return Promise.resolve();
    }),
  } satisfies InviteApi;
  return { api, state };
}

const user = userEvent.setup({ delay: null });
let client = createAppQueryClient();

function renderScreen(api: InviteApi) {
  client = createAppQueryClient();
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <InviteScreen api={api} />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  useSessionStore.setState({ hydrated: true, loggedIn: true, authData: "auth-1" });
  // The balance jumps to its value: no count-up to wait for.
  window.matchMedia = ((query: string) => ({
    matches: query.includes("reduce"),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
});

// Whole-screen flows with MUI transitions: slower than the default allows on a busy machine.
describe("the invitations screen", { timeout: 20_000 }, () => {
  async function openSheet() {
    await user.click(await screen.findByRole("button", { name: "转入佣金到账户余额" }));
    const sheet = screen.getByRole("dialog", { name: "转入账户余额" });
    return {
      sheet,
      field: within(sheet).getByRole("textbox", { name: "转入金额" }),
      confirm: within(sheet).getByRole("button", { name: "确认转入" }),
    };
  }

  it.each([
    ["5.01", true],
    ["5.00", false],
    ["0.01", false],
    ["0", true],
    ["0.00", true],
    ["", true],
  ])("with a balance of 5.00, an amount of %j leaves 确认转入 disabled: %s", async (typed, disabled) => {
    const { api } = fakeAccount(500);
    renderScreen(api);
    const { field, confirm } = await openSheet();
    if (typed !== "") await user.type(field, typed);
    if (disabled) expect(confirm).toBeDisabled();
    else expect(confirm).toBeEnabled();
  });

  it("cleans the amount as it is typed", async () => {
    const { api } = fakeAccount(50_000);
    renderScreen(api);
    const { field } = await openSheet();
    await user.type(field, "12.3.4a5");
    expect(field).toHaveValue("12.34");
  });

  it("transfers the whole balance, after which there is nothing left to transfer", async () => {
    const { api } = fakeAccount(500);
    const invalidated = vi.fn();
    renderScreen(api);
    client.getQueryCache().subscribe((event) => {
      if (event.type === "updated" && event.action.type === "invalidate") invalidated(event.query.queryKey);
    });
    client.setQueryData(["userInfo", "auth-1"], {
      email: "demo@orvyn.test",
      balanceCents: 0,
      commissionBalanceCents: 500,
    });
    const { sheet, field, confirm } = await openSheet();
    await user.click(within(sheet).getByRole("button", { name: "全部转入" }));
    expect(field).toHaveValue("5.00");
    await user.click(confirm);
    expect(api.transfer).toHaveBeenCalledExactlyOnceWith("auth-1", 500);
    await waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "转入账户余额" })).not.toBeInTheDocument(),
    );
    expect(await screen.findByText("佣金已转入余额")).toBeInTheDocument();
    expect(await screen.findByLabelText("当前剩余佣金 CN¥ 0.00")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "转入佣金，不可用" })).toBeDisabled();
    expect(invalidated).toHaveBeenCalledWith(["userInfo", "auth-1"]);
  });

  it("keeps the sheet open when the service refuses the transfer", async () => {
    const { api } = fakeAccount(500);
    api.transfer.mockRejectedValueOnce(new PassportApiError("推广佣金余额不足"));
    renderScreen(api);
    const { sheet, field, confirm } = await openSheet();
    await user.type(field, "3");
    await user.click(confirm);
    expect(await screen.findByText("推广佣金余额不足")).toBeInTheDocument();
    expect(sheet).toBeInTheDocument();
    expect(field).toHaveValue("3");
  });

  it("shows the chosen code, the figures and the log page by page", async () => {
    const { api } = fakeAccount(500, 23);
    renderScreen(api);
    expect(await screen.findByRole("group", { name: "邀请码 ORVYN8K2" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "佣金比例 20%" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "确认中的佣金 5.00元" })).toBeInTheDocument();
    expect(screen.getByText("共 23 笔")).toBeInTheDocument();
    const log = () => within(screen.getByRole("region", { name: "佣金记录" })).getAllByRole("listitem");
    expect(log()).toHaveLength(10);
    expect(log()[0]).toHaveAccessibleName("已入账，f***@orvyn.test，— · 首单佣金，+CN¥ 1.01");
    await user.click(screen.getByRole("button", { name: "载入更多佣金记录" }));
    await waitFor(() => expect(log()).toHaveLength(20));
    await user.click(screen.getByRole("button", { name: "载入更多佣金记录" }));
    await waitFor(() => expect(log()).toHaveLength(23));
    expect(screen.queryByRole("button", { name: "载入更多佣金记录" })).not.toBeInTheDocument();
    expect(api.logs.mock.calls.map((c) => c[1])).toEqual([1, 2, 3]);
  });

  it("keeps a code created while a full load runs, and never creates a second", async () => {
    const { api } = fakeAccount(500);
    let created = false;
    let releaseSlow: () => void = () => undefined;
    const summary = () => ({
      codes: created ? [{ code: "NEW1CODE", status: 0 }] : [],
      registeredCount: 0,
      totalCommissionCents: 0,
      pendingCommissionCents: 0,
      commissionRatePercent: 20,
      availableCommissionCents: 500,
    });
    api.createCode.mockImplementation(() => {
      created = true;
      return Promise.resolve();
    });
    api.invite.mockImplementation(() => Promise.resolve(summary()));
    renderScreen(api);
    const obtain = await screen.findByRole("button", { name: "获取我的邀请码" });
    // A transfer starts a full load whose summary (asked before the code exists) comes late.
    api.invite.mockImplementationOnce(() => {
      const before = summary();
      return new Promise((resolve) => (releaseSlow = () => resolve(before)));
    });
    const { sheet, field, confirm } = await openSheet();
    await user.type(field, "1");
    await user.click(confirm);
    await waitFor(() => expect(sheet).not.toBeInTheDocument());
    await user.click(obtain);
    expect(await screen.findByRole("group", { name: "邀请码 NEW1CODE" })).toBeInTheDocument();
    releaseSlow();
    await waitFor(() => expect(api.logs).toHaveBeenCalledTimes(2));
    await act(() => Promise.resolve());
    expect(screen.getByRole("group", { name: "邀请码 NEW1CODE" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "获取我的邀请码" })).not.toBeInTheDocument();
    expect(api.createCode).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the relay's text", new PassportApiError("connect_failed: timed out"), "邀请信息加载失败"],
    ["a bare HTTP status", new PassportApiError("HTTP 502", 502), "邀请信息加载失败"],
    ["the service's own words", new PassportApiError("推广功能暂未开放"), "推广功能暂未开放"],
  ])("shows a failed load readably: %s", async (_what, error, text) => {
    const { api } = fakeAccount(500);
    api.invite.mockRejectedValueOnce(error);
    renderScreen(api);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
