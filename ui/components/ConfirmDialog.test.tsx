// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";

const question = {
  title: "完结工单",
  text: "确定要完结这个工单吗？",
  cancelLabel: "取消",
  confirmLabel: "确认完结",
};

function renderDialog(extra: Partial<ConfirmDialogProps> = {}) {
  const onCancel = vi.fn();
  const onConfirm = vi.fn();
  const view = render(
    <ConfirmDialog open onCancel={onCancel} onConfirm={onConfirm} {...question} {...extra} />,
  );
  return { onCancel, onConfirm, ...view };
}

describe.each(["dialog", "sheet"] as const)("confirm dialog as a %s", (variant) => {
  it("is named by its title, described by its text, and answers with its two buttons", () => {
    const { onCancel, onConfirm } = renderDialog({ variant });
    const dialog = screen.getByRole("dialog", { name: "完结工单" });
    expect(dialog).toHaveAccessibleDescription("确定要完结这个工单吗？");
    fireEvent.click(screen.getByRole("button", { name: "确认完结" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("is dismissed by Escape through onDismiss, or onCancel without one", () => {
    const onDismiss = vi.fn();
    const first = renderDialog({ variant, onDismiss });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(first.onCancel).not.toHaveBeenCalled();
    first.unmount();
    const second = renderDialog({ variant });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(second.onCancel).toHaveBeenCalledTimes(1);
  });

  it("while busy disables both buttons, shows the busy spinner and cannot be dismissed", () => {
    const { onCancel, onConfirm } = renderDialog({ variant, busy: true, busyLabel: "正在完结工单" });
    expect(screen.getByRole("button", { name: "取消" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "正在完结工单" })).toBeDisabled();
    expect(screen.getByRole("progressbar", { name: "正在完结工单" })).toBeInTheDocument();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

it("gives the focus back to the opener when it closes", async () => {
  function Opener() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>注销</button>
        <ConfirmDialog
          open={open}
          onCancel={() => setOpen(false)}
          onConfirm={() => setOpen(false)}
          {...question}
        />
      </>
    );
  }
  render(<Opener />);
  const opener = screen.getByRole("button", { name: "注销" });
  act(() => opener.focus());
  fireEvent.click(opener);
  expect(opener).not.toHaveFocus();
  fireEvent.click(screen.getByRole("button", { name: "取消" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(opener).toHaveFocus();
});
