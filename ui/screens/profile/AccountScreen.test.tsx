// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import type * as AccountModule from "../../account";
import { PassportApiError } from "../../account";
import { createAppQueryClient } from "../../services/queryClient";
import { useToastStore } from "../../services/toast";
import { useSessionStore } from "../../stores/session";
import { AccountScreen } from "./AccountScreen";
import { resetPasswordForm } from "./passwordForm";

const account = vi.hoisted(() => ({
  changePassword: vi.fn<(auth: string, oldPassword: string, newPassword: string) => Promise<void>>(),
  getUserInfo: vi.fn<(auth: string) => Promise<unknown>>(),
}));
vi.mock("../../account", async (importOriginal) => ({
  ...(await importOriginal<typeof AccountModule>()),
  ...account,
}));

const user = userEvent.setup({ delay: null });

function Home() {
  const location = useLocation();
  return <p>{`首页 ${JSON.stringify(location.state)}`}</p>;
}

function renderScreen(client: QueryClient = createAppQueryClient()) {
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/account"]}>
        <Routes>
          <Route path="/account" element={<AccountScreen />} />
          <Route path="/" element={<Home />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const field = (name: string) => screen.getByLabelText(name, { selector: "input" });

async function fill(current: string, next: string, confirm: string) {
  for (const [name, value] of [
    ["目前密码", current],
    ["新密码", next],
    ["确认新密码", confirm],
  ] as const) {
    await user.clear(field(name));
    if (value !== "") await user.type(field(name), value);
  }
}

beforeEach(() => {
  vi.clearAllMocks();
  resetPasswordForm();
  useToastStore.setState({ message: null });
  useSessionStore.setState({ hydrated: true, loggedIn: true, authData: "auth-1" });
  account.getUserInfo.mockResolvedValue({
    email: "_ops@orvyn.test",
    balanceCents: 0,
    commissionBalanceCents: 0,
  });
});

describe("account settings", { timeout: 20_000 }, () => {
  it("shows the account with its avatar letter", async () => {
    renderScreen();
    expect(await screen.findByRole("img", { name: "账号头像 M" })).toBeInTheDocument();
    expect(screen.getByText("_ops@orvyn.test")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "登录账号" })).toBeInTheDocument();
  });

  it.each([
    ["a 7-character new password", "old-pass-1", "1234567", "1234567", "新密码", "新密码至少需要 8 个字符"],
    [
      "the current password again",
      "old-pass-1",
      "old-pass-1",
      "old-pass-1",
      "新密码",
      "新密码不能与目前密码相同",
    ],
    [
      "a different confirmation",
      "old-pass-1",
      "new-pass-1",
      "new-pass-2",
      "确认新密码",
      "两次输入的新密码不一致",
    ],
    ["no current password", "", "new-pass-1", "new-pass-1", "目前密码", "请输入目前密码"],
  ])("refuses %s and focuses the field", async (_name, current, next, confirm, invalid, text) => {
    renderScreen();
    await fill(current, next, confirm);
    await user.click(screen.getByRole("button", { name: "更新密码" }));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(field(invalid)).toHaveFocus();
    expect(account.changePassword).not.toHaveBeenCalled();
    await user.type(field(invalid), "x");
    expect(screen.queryByText(text)).not.toBeInTheDocument();
  });

  it("moves on with Enter and submits from the last field", async () => {
    account.changePassword.mockResolvedValue();
    renderScreen();
    await user.type(field("目前密码"), "old-pass-1{Enter}");
    expect(field("新密码")).toHaveFocus();
    await user.type(field("新密码"), "new-pass-1{Enter}");
    expect(field("确认新密码")).toHaveFocus();
    await user.type(field("确认新密码"), "new-pass-1{Enter}");
    expect(account.changePassword).toHaveBeenCalledExactlyOnceWith("auth-1", "old-pass-1", "new-pass-1");
    expect(await screen.findByText('首页 {"tab":"profile"}')).toBeInTheDocument();
    expect(useToastStore.getState()).toMatchObject({ message: "密码已更新", tone: "status" });
  });

  it("keeps what was typed when the service refuses, and shows its message", async () => {
    account.changePassword.mockRejectedValue(new PassportApiError("旧密码有误"));
    renderScreen();
    await fill("wrong-pass", "new-pass-1", "new-pass-1");
    await user.click(screen.getByRole("button", { name: "更新密码" }));
    await waitFor(() =>
      expect(useToastStore.getState()).toMatchObject({ message: "旧密码有误", tone: "error" }),
    );
    expect(field("目前密码")).toHaveValue("wrong-pass");
    expect(screen.getByRole("button", { name: "更新密码" })).toBeEnabled();
  });

  it("says 网络错误 for a transport failure", async () => {
    account.changePassword.mockRejectedValue(new Error("connect_failed: timed out"));
    renderScreen();
    await fill("old-pass-1", "new-pass-1", "new-pass-1");
    await user.click(screen.getByRole("button", { name: "更新密码" }));
    await waitFor(() => expect(useToastStore.getState().message).toBe("网络错误，请稍后再试"));
  });

  it("keeps the form across leaving and coming back", async () => {
    const view = renderScreen();
    await user.type(field("目前密码"), "half-typed");
    await user.click(screen.getAllByRole("button", { name: "显示密码" })[0]!);
    view.unmount();
    renderScreen();
    expect(field("目前密码")).toHaveValue("half-typed");
    expect(field("目前密码")).toHaveAttribute("type", "text");
  });

  it.each([
    ["sign-out", "", { loggedIn: false, authData: "", clientToken: "" }],
    ["another account signed in", "", { authData: "auth-2" }],
    ["a change that keeps the session", "typed-secret", { selectedLineJson: '{"id":3}' }],
  ])("after %s the password fields hold %j", async (_what, left, change) => {
    const view = renderScreen();
    await user.type(field("目前密码"), "typed-secret");
    await user.type(field("新密码"), "typed-secret");
    view.unmount();
    useSessionStore.setState(change);
    useSessionStore.setState({ loggedIn: true, authData: useSessionStore.getState().authData || "auth-3" });
    renderScreen();
    expect(field("目前密码")).toHaveValue(left);
    expect(field("新密码")).toHaveValue(left);
  });

  it("announces a failed account read once per failure", async () => {
    account.getUserInfo.mockRejectedValue(new PassportApiError("HTTP 500", 500));
    const client = createAppQueryClient();
    client.setDefaultOptions({ queries: { retry: false } });
    const before = useToastStore.getState().sequence;
    render(
      <StrictMode>
        <QueryClientProvider client={client}>
          <MemoryRouter>
            <AccountScreen />
          </MemoryRouter>
        </QueryClientProvider>
      </StrictMode>,
    );
    await waitFor(() => expect(useToastStore.getState().message).toBe("无法取得用户信息"));
    await user.type(field("目前密码"), "abc");
    expect(useToastStore.getState().sequence).toBe(before + 1);
  });
});
