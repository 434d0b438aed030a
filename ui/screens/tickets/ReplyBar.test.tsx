// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ReplyBar } from "./ReplyBar";

function setup(sending = false) {
  const onSend = vi.fn();
  const view = render(<ReplyBar sending={sending} onSend={onSend} />);
  const input = screen.getByRole("textbox", { name: "输入消息" });
  return { onSend, input, view };
}

describe("the reply bar", () => {
  it("sends the trimmed text with Enter and clears the input at once", async () => {
    const { onSend, input } = setup();
    await userEvent.type(input, "  线路恢复了吗？ {Enter}");
    expect(onSend).toHaveBeenCalledExactlyOnceWith("线路恢复了吗？");
    expect(input).toHaveValue("");
  });

  it("inserts a line break with Shift+Enter instead of sending", async () => {
    const { onSend, input } = setup();
    await userEvent.type(input, "第一行{Shift>}{Enter}{/Shift}第二行");
    expect(onSend).not.toHaveBeenCalled();
    expect(input).toHaveValue("第一行\n第二行");
    await userEvent.click(screen.getByRole("button", { name: "发送" }));
    expect(onSend).toHaveBeenCalledExactlyOnceWith("第一行\n第二行");
  });

  it.each([
    ["while an input method composes", { isComposing: true }],
    ["for the input method's own Enter", { keyCode: 229 }],
    ["when the key repeats", { repeat: true }],
  ])("does not send %s", async (_name, init) => {
    const { onSend, input } = setup();
    await userEvent.type(input, "你好");
    fireEvent.keyDown(input, { key: "Enter", code: "Enter", ...init });
    expect(onSend).not.toHaveBeenCalled();
    expect(input).toHaveValue("你好");
  });

  it("cannot send only spaces", async () => {
    const { onSend, input } = setup();
    await userEvent.type(input, "   {Enter}");
    expect(onSend).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
  });

  it("sends nothing while a reply is on its way", async () => {
    const { onSend, input } = setup(true);
    await userEvent.type(input, "再问一次{Enter}");
    expect(onSend).not.toHaveBeenCalled();
    expect(input).toHaveValue("再问一次");
    expect(screen.getByRole("button", { name: "正在发送" })).toBeDisabled();
  });
});
