// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { PassportApiError } from "../../account";
import * as account from "../../account";
import { useSessionStore } from "../../stores/session";
import { useToastStore } from "../../services/toast";
import { initialAuthForm, useAuthForm } from "./authFormStore";
import { LoginScreen } from "./LoginScreen";
import { renderTree } from "./testing";

vi.mock(import("../../account"), async (original) => ({
  ...(await original()),
  fetchOfficialSite: vi.fn(),
}));

const officialSite = vi.mocked(account.fetchOfficialSite);

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

function setup(login = vi.fn(() => Promise.resolve())) {
  useSessionStore.setState({ login });
  const tree = renderTree({ "/login": <LoginScreen />, "/register": <p>registration</p> }, "/login");
  render(tree.element);
  return { login, tree };
}

// Rendering MUI forms in jsdom is slow on a busy machine: a generous limit per test.
describe("sign-in screen", { timeout: 20_000 }, () => {
  beforeEach(() => {
    useAuthForm.setState(initialAuthForm);
    useToastStore.setState({ message: null, sequence: 0 });
    officialSite.mockReset();
    officialSite.mockRejectedValue(new Error("offline"));
  });

  it("shows the fields with their labels and autocomplete values", () => {
    setup();
    expect(screen.getByRole("heading", { name: "登录" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "返回" })).toBeInTheDocument();
    expect(screen.getByText("V6.1.3")).toBeInTheDocument();
    expect(screen.getByLabelText("邮箱")).toHaveAttribute("autocomplete", "email");
    expect(screen.getByLabelText("密码")).toHaveAttribute("autocomplete", "current-password");
    expect(screen.getByRole("img", { name: "ORVYN加速" })).toHaveAttribute("src", "/brand/orvyn-logo.png");
  });

  it.each([
    ["", "", ["请输入电子邮箱", "请输入密码"]],
    ["someone@intranet", "12345", ["电子邮箱格式不正确", "密码至少需要 6 个字符"]],
  ])("refuses %j / %j with field alerts and no call", async (email, password, texts) => {
    const user = userEvent.setup();
    const { login } = setup();
    fill("邮箱", email);
    fill("密码", password);
    await user.click(screen.getByRole("button", { name: "下一步" }));
    // The notice's alert region is in the page from the start, empty: the field alerts have text.
    const alerts = () =>
      screen
        .getAllByRole("alert")
        .map((a) => a.textContent)
        .filter((text) => text !== "");
    expect(alerts()).toEqual(texts);
    expect(login).not.toHaveBeenCalled();
    // Typing into a field clears its own error only.
    await user.type(screen.getByLabelText("密码"), "x");
    expect(alerts()).toEqual([texts[0]]);
  });

  it("moves from e-mail to password on Enter and submits on Enter in the password", async () => {
    const user = userEvent.setup();
    const { login } = setup();
    fill("邮箱", "  demo@orvyn.test  ");
    fill("密码", "orvyn-demo-1");
    await user.click(screen.getByLabelText("邮箱"));
    await user.keyboard("{Enter}");
    expect(screen.getByLabelText("密码")).toHaveFocus();
    expect(login).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(login).toHaveBeenCalledWith("demo@orvyn.test", "orvyn-demo-1");
    const target = await screen.findByTestId("elsewhere");
    expect(target).toHaveAttribute("data-path", "/");
    expect(target).toHaveTextContent('{"tab":"home"}');
    expect(useAuthForm.getState().loginEmail).toBe("");
  });

  it("shows the password in clear on request", async () => {
    const user = userEvent.setup();
    setup();
    const field = screen.getByLabelText("密码");
    expect(field).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "显示密码" }));
    expect(field).toHaveAttribute("type", "text");
    await user.click(screen.getByRole("button", { name: "隐藏密码" }));
    expect(field).toHaveAttribute("type", "password");
  });

  it.each<[string, unknown, string]>([
    ["the service's Chinese message", new PassportApiError("邮箱或密码错误"), "邮箱或密码错误"],
    ["a technical English message", new PassportApiError("request failed"), "网络错误，请稍后再试"],
    ["a transport failure", new TypeError("Failed to fetch"), "网络错误，请稍后再试"],
  ])("on failure shows %s and keeps the inputs", async (_case, error, text) => {
    const user = userEvent.setup();
    let fail: (e: unknown) => void = () => undefined;
    const login = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    setup(login);
    fill("邮箱", "demo@orvyn.test");
    fill("密码", "wrong-pass");
    await user.click(screen.getByRole("button", { name: "下一步" }));
    const busy = screen.getByRole("button", { name: "正在登录" });
    expect(busy).toBeDisabled();
    fireEvent.submit(busy.closest("form") as HTMLFormElement);
    expect(login).toHaveBeenCalledTimes(1);
    await act(async () => {
      fail(error);
      await Promise.resolve();
    });
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(text));
    expect(useToastStore.getState()).toMatchObject({ tone: "error", durationMs: 3500 });
    expect(document.activeElement).toBe(document.body);
    expect(screen.getByRole("button", { name: "下一步" })).toBeEnabled();
    expect(screen.getByLabelText("邮箱")).toHaveValue("demo@orvyn.test");
  });

  it("keeps the typed e-mail when going to registration", async () => {
    const user = userEvent.setup();
    setup();
    fill("邮箱", "me@example.com");
    await user.click(screen.getByRole("button", { name: "创建账号" }));
    expect(screen.getByText("registration")).toBeInTheDocument();
    expect(useAuthForm.getState().loginEmail).toBe("me@example.com");
  });

  it("shows the service's latest address, which opens in the browser", async () => {
    officialSite.mockResolvedValue({
      product: "ORVYN加速",
      name: "ORVYN",
      url: "https://old.orvyn.test",
      officialUrl: "https://www.orvyn.test/",
    });
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    setup();
    const row = await screen.findByRole("group", { name: "最新域名：WWW.ORVYN.TEST" });
    expect(row).toHaveTextContent("最新域名：WWW.ORVYN.TEST");
    fireEvent.click(screen.getByRole("button", { name: "在浏览器打开 WWW.ORVYN.TEST" }));
    expect(open).toHaveBeenCalledWith("https://www.orvyn.test/", "_blank", "noopener,noreferrer");
    open.mockRestore();
  });

  it("asks for the latest address once per run, also after a failure, and shows nothing then", async () => {
    const { tree } = setup();
    await waitFor(() => expect(officialSite).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(tree.client.getQueryState(["officialSite"])?.status).toBe("error"));
    render(tree.element);
    await act(() => Promise.resolve());
    expect(officialSite).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("group", { name: /最新域名/ })).not.toBeInTheDocument();
  });
});
