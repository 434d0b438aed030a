// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as account from "../../account";
import { PassportApiError } from "../../account";
import { useToastStore } from "../../services/toast";
import { useSessionStore } from "../../stores/session";
import { initialAuthForm, useAuthForm } from "../login/authFormStore";
import { BUILT_IN_MAIL_DOMAINS } from "../login/rules";
import { renderTree } from "../login/testing";
import { RegisterScreen } from "./RegisterScreen";

vi.mock(import("../../account"), async (original) => ({
  ...(await original()),
  fetchGuestCommConfig: vi.fn(),
  sendEmailVerify: vi.fn(),
}));

const guestConfig = vi.mocked(account.fetchGuestCommConfig);
const sendEmailVerify = vi.mocked(account.sendEmailVerify);

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label, { selector: "input" }), { target: { value } });
}

function setup(register = vi.fn(() => Promise.resolve())) {
  useSessionStore.setState({ register });
  const tree = renderTree({ "/register": <RegisterScreen />, "/login": <p>sign-in</p> }, "/register");
  render(tree.element);
  return { register, tree };
}

function fillForm() {
  fill("用户名", " alice ");
  fill("邮箱验证码", " 246810 ");
  fill("密码", "secret1");
  fill("确认密码", "secret1");
}

/** The texts of the alerts that show one: the notice's alert region is there from the start, empty. */
const fieldAlerts = () =>
  screen
    .getAllByRole("alert")
    .map((a) => a.textContent)
    .filter((text) => text !== "");

// Rendering MUI forms in jsdom is slow on a busy machine: a generous limit per test.
describe("registration screen", { timeout: 20_000 }, () => {
  beforeEach(() => {
    useAuthForm.setState(initialAuthForm);
    useToastStore.setState({ message: null, sequence: 0 });
    guestConfig.mockReset();
    guestConfig.mockRejectedValue(new Error("offline"));
    sendEmailVerify.mockReset();
    sendEmailVerify.mockResolvedValue(undefined);
  });

  it("shows every field with its label and autocomplete value", () => {
    setup();
    expect(screen.getByRole("heading", { name: "创建账号" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "电子邮箱" })).toBeInTheDocument();
    expect(screen.getByPlaceholderText("用户名")).toHaveAttribute("autocomplete", "username");
    expect(screen.getByRole("button", { name: "邮箱域名 gmail.com" })).toBeInTheDocument();
    expect(screen.getByText("完整地址为用户名 @ 所选域名")).toBeInTheDocument();
    const code = screen.getByRole("textbox", { name: "邮箱验证码" });
    expect(code).toHaveAttribute("autocomplete", "one-time-code");
    expect(code).toHaveAttribute("inputmode", "numeric");
    expect(screen.getByLabelText("密码")).toHaveAttribute("autocomplete", "new-password");
    expect(screen.getByLabelText("确认密码")).toHaveAttribute("autocomplete", "new-password");
    expect(screen.getByLabelText("邀请人（选填）")).toHaveAttribute("autocomplete", "off");
  });

  it("registers with the full address, the trimmed code and no inviter code for blanks", async () => {
    const { register } = setup();
    fillForm();
    fill("邀请人（选填）", "   ");
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    expect(register).toHaveBeenCalledWith("alice@gmail.com", "secret1", "246810", "");
    expect(await screen.findByTestId("elsewhere")).toHaveAttribute("data-path", "/");
    expect(screen.getByRole("status")).toHaveTextContent("注册成功");
    expect(useAuthForm.getState()).toMatchObject({ registerEmailLocal: "", registerPassword: "" });
  });

  it("is busy while the account is created: one call, the button disabled with its busy label", async () => {
    let finish: () => void = () => undefined;
    const register = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    setup(register);
    fillForm();
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    const busy = screen.getByRole("button", { name: "正在创建账号" });
    expect(busy).toBeDisabled();
    expect(screen.getByRole("progressbar", { name: "正在创建账号" })).toBeInTheDocument();
    // Enter in the last field while busy sends nothing more.
    fireEvent.keyDown(screen.getByLabelText("邀请人（选填）"), { key: "Enter" });
    fireEvent.click(busy);
    expect(register).toHaveBeenCalledTimes(1);
    // The code cannot be sent either while registering.
    expect(screen.getByRole("button", { name: "发送验证码" })).toBeDisabled();
    await act(async () => {
      finish();
      await Promise.resolve();
    });
    expect(await screen.findByTestId("elsewhere")).toHaveAttribute("data-path", "/");
  });

  it("shows every validation error under its field", () => {
    const { register } = setup();
    fill("用户名", "al ice");
    fill("密码", "12345");
    fill("确认密码", "12346");
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    expect(fieldAlerts()).toEqual([
      "邮箱格式不正确",
      "请输入验证码",
      "密码至少需要 6 个字符",
      "两次输入的密码不一致",
    ]);
    expect(register).not.toHaveBeenCalled();
    // A new password clears both password errors; the others stay.
    fill("密码", "123456");
    expect(fieldAlerts()).toEqual(["邮箱格式不正确", "请输入验证码"]);
  });

  it("on a failed registration clears the field errors, keeps the inputs and shows the service text", async () => {
    const register = vi.fn(() => Promise.reject(new PassportApiError("邮箱验证码有误")));
    setup(register);
    fillForm();
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("邮箱验证码有误"));
    expect(screen.getByRole("button", { name: "创建账号" })).toBeEnabled();
    expect(screen.getByLabelText("密码")).toHaveValue("secret1");
  });

  it("moves the focus with Enter from the user name to the code and on to the password", async () => {
    const user = userEvent.setup();
    const { register } = setup();
    await user.click(screen.getByPlaceholderText("用户名"));
    await user.keyboard("{Enter}");
    expect(screen.getByRole("textbox", { name: "邮箱验证码" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.getByLabelText("密码")).toHaveFocus();
    expect(register).not.toHaveBeenCalled();
    fillForm();
    await user.click(screen.getByLabelText("邀请人（选填）"));
    await user.keyboard("{Enter}");
    expect(register).toHaveBeenCalledTimes(1);
  });

  it("picks a domain from the list and puts the focus back on the user name", async () => {
    const user = userEvent.setup();
    setup();
    await user.click(screen.getByRole("button", { name: "邮箱域名 gmail.com" }));
    const list = screen.getByRole("listbox", { name: "选择邮箱域名" });
    const options = within(list).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([...BUILT_IN_MAIL_DOMAINS]);
    expect(options[0]).toHaveAttribute("aria-selected", "true");
    await user.click(within(list).getByRole("option", { name: "qq.com" }));
    await waitFor(() => expect(screen.queryByRole("listbox")).not.toBeInTheDocument());
    expect(screen.getByRole("button", { name: "邮箱域名 qq.com" })).toBeInTheDocument();
    expect(screen.getByPlaceholderText("用户名")).toHaveFocus();
  });

  it("closes the list with Escape and returns the focus to the domain button", async () => {
    const user = userEvent.setup();
    setup();
    const button = screen.getByRole("button", { name: "邮箱域名 gmail.com" });
    await user.click(button);
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("listbox")).not.toBeInTheDocument());
    expect(button).toHaveFocus();
    expect(button).toHaveAccessibleName("邮箱域名 gmail.com");
  });

  it("closes the list on a press outside it", async () => {
    const user = userEvent.setup();
    setup();
    await user.click(screen.getByRole("button", { name: "邮箱域名 gmail.com" }));
    const backdrop = document.querySelector(".MuiBackdrop-root") as HTMLElement;
    await user.click(backdrop);
    await waitFor(() => expect(screen.queryByRole("listbox")).not.toBeInTheDocument());
  });

  it("replaces the built-in domains by the service's list and cuts the selection back", async () => {
    useAuthForm.setState({ registerDomainIndex: 2 });
    guestConfig.mockResolvedValue({ emailWhitelistSuffix: ["orvyn.test", "qq.com"] });
    const user = userEvent.setup();
    setup();
    expect(screen.getByRole("button", { name: "邮箱域名 hotmail.com" })).toBeInTheDocument();
    const button = await screen.findByRole("button", { name: "邮箱域名 qq.com" });
    await user.click(button);
    expect(
      within(screen.getByRole("listbox"))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["orvyn.test", "qq.com"]);
    expect(guestConfig).toHaveBeenCalledTimes(1);
  });

  it("refuses to send a code for a bad address", () => {
    setup();
    fireEvent.click(screen.getByRole("button", { name: "发送验证码" }));
    expect(fieldAlerts()).toEqual(["请输入邮箱"]);
    expect(sendEmailVerify).not.toHaveBeenCalled();
  });

  it("shows a failed code request as a notice, without an e-mail error", async () => {
    sendEmailVerify.mockRejectedValue(new PassportApiError("HTTP 500", 500));
    setup();
    fill("用户名", "alice");
    fireEvent.click(screen.getByRole("button", { name: "发送验证码" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("网络错误，请稍后再试"));
    expect(useAuthForm.getState().registerErrors).toEqual({});
    expect(screen.getByRole("button", { name: "发送验证码" })).toBeEnabled();
  });

  describe("with a fake clock", () => {
    beforeEach(() => vi.useFakeTimers({ now: new Date("2025-03-01T08:00:00Z") }));
    afterEach(() => vi.useRealTimers());

    it("counts 60 s down after sending, keeps the deadline across screens and ignores taps meanwhile", async () => {
      let done: () => void = () => undefined;
      sendEmailVerify.mockImplementation(() => new Promise<void>((resolve) => (done = resolve)));
      const { tree } = setup();
      fill("用户名", "alice");
      fireEvent.click(screen.getByRole("button", { name: "发送验证码" }));
      expect(screen.getByRole("button", { name: "正在发送验证码" })).toBeDisabled();
      expect(sendEmailVerify).toHaveBeenCalledWith("alice@gmail.com");
      await act(async () => {
        done();
        await Promise.resolve();
      });
      expect(screen.getByRole("status")).toHaveTextContent("验证码已发送");
      expect(screen.getByRole("button", { name: "重新发送(60s)" })).toBeDisabled();

      act(() => {
        vi.advanceTimersByTime(18_000);
      });
      const button = screen.getByRole("button", { name: "重新发送(42s)" });
      expect(button).toBeDisabled();
      fireEvent.click(button);
      expect(sendEmailVerify).toHaveBeenCalledTimes(1);

      // Leaving the screen and coming back in the same run keeps the countdown.
      fireEvent.click(screen.getByRole("button", { name: "登录" }));
      expect(screen.getByText("sign-in")).toBeInTheDocument();
      act(() => {
        vi.advanceTimersByTime(30_000);
      });
      render(renderTree({ "/register": <RegisterScreen /> }, "/register", tree.client).element);
      expect(screen.getByRole("button", { name: "重新发送(12s)" })).toBeDisabled();

      act(() => {
        vi.advanceTimersByTime(12_000);
      });
      expect(screen.getByRole("button", { name: "发送验证码" })).toBeEnabled();
    });
  });
});
