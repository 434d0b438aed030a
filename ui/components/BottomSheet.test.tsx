// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { BottomSheet, type BottomSheetProps } from "./BottomSheet";
import { installPointerEvents } from "./testSupport/pointerEvents";

installPointerEvents();

type Extra = Partial<Omit<BottomSheetProps, "open" | "onClose" | "children">>;

// An opener button and the sheet; `onClose` both records the call and closes the sheet.
function Harness({ extra, onClose }: { extra?: Extra; onClose: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>打开</button>
      <BottomSheet
        open={open}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
        title="订单详情"
        {...extra}
      >
        <button>内容按钮</button>
      </BottomSheet>
    </>
  );
}

function openSheet(extra?: Extra) {
  const onClose = vi.fn();
  render(<Harness extra={extra} onClose={onClose} />);
  const opener = screen.getByRole("button", { name: "打开" });
  act(() => opener.focus());
  fireEvent.click(opener);
  return { onClose, opener, sheet: screen.getByRole("dialog", { name: "订单详情" }) };
}

const pointer = (type: string, target: Element | Window, clientY: number, init: PointerEventInit = {}) =>
  act(() => {
    target.dispatchEvent(new PointerEvent(type, { clientY, button: 0, pointerId: 1, ...init }));
  });

const handleDrag = (handle: Element, distance: number) => {
  pointer("pointerdown", handle, 100);
  pointer("pointermove", window, 100 + distance / 2);
  pointer("pointermove", window, 100 + distance);
  pointer("pointerup", window, 100 + distance);
};

describe("bottom sheet", () => {
  it("is a modal dialog named by its title, closed by Escape and by the backdrop", async () => {
    const { onClose, opener, sheet } = openSheet();
    expect(sheet).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("heading", { name: "订单详情" })).toBeInTheDocument();
    fireEvent.keyDown(sheet, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(opener).toHaveFocus();

    fireEvent.click(opener);
    const backdrop = document.querySelector(".MuiBackdrop-root");
    expect(backdrop).not.toBeNull();
    fireEvent.click(backdrop!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("takes an accessible label instead of the title", () => {
    render(
      <BottomSheet open onClose={() => undefined} ariaLabel="新增聊天表单">
        x
      </BottomSheet>,
    );
    expect(screen.getByRole("dialog", { name: "新增聊天表单" })).toBeInTheDocument();
  });

  it("closes with its close button and gives the focus back", async () => {
    const { onClose, opener } = openSheet({ closeButton: { label: "关闭详情" } });
    fireEvent.click(screen.getByRole("button", { name: "关闭详情" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(opener).toHaveFocus());
  });

  it("while not dismissible ignores Escape, the backdrop, the close button and the handle", () => {
    const { onClose, sheet } = openSheet({
      dismissible: false,
      closeButton: { label: "关闭" },
      dragHandle: { label: "向下拖动关闭详情", closeDistancePx: 96 },
    });
    fireEvent.keyDown(sheet, { key: "Escape" });
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    const handle = screen.getByRole("button", { name: "向下拖动关闭详情" });
    fireEvent.keyDown(handle, { key: "Enter" });
    handleDrag(handle, 200);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "订单详情" })).toBeInTheDocument();
  });

  it.each([
    [96, 1],
    [95, 0],
    [300, 1],
  ])("a drag of the handle by %i px closes it %i time(s)", (distance, closes) => {
    const { onClose } = openSheet({ dragHandle: { label: "向下拖动关闭详情", closeDistancePx: 96 } });
    const handle = screen.getByRole("button", { name: "向下拖动关闭详情" });
    const body = document.querySelector<HTMLElement>(".bottom-sheet")!;
    pointer("pointerdown", handle, 100);
    pointer("pointermove", window, 100 + distance);
    expect(body.style.transform).toBe(`translateY(${distance}px)`);
    pointer("pointerup", window, 100 + distance);
    expect(onClose).toHaveBeenCalledTimes(closes);
    if (closes === 0) {
      expect(body.style.transform).toBe("none"); // springs back
    }
  });

  it("follows only the primary button, and an upward drag does not move it", () => {
    const { onClose } = openSheet({ dragHandle: { label: "向下拖动关闭详情", closeDistancePx: 96 } });
    const handle = screen.getByRole("button", { name: "向下拖动关闭详情" });
    pointer("pointerdown", handle, 100, { button: 2 });
    pointer("pointermove", window, 300);
    pointer("pointerup", window, 300);
    pointer("pointerdown", handle, 300);
    pointer("pointermove", window, 100);
    expect(document.querySelector<HTMLElement>(".bottom-sheet")!.style.transform).toBe("none");
    pointer("pointerup", window, 100);
    pointer("pointerdown", handle, 100);
    pointer("pointermove", window, 250);
    pointer("pointercancel", window, 250);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each(["Enter", " "])("closes when %j is pressed on the handle", (key) => {
    const { onClose } = openSheet({ dragHandle: { label: "向下拖动关闭详情", closeDistancePx: 96 } });
    fireEvent.keyDown(screen.getByRole("button", { name: "向下拖动关闭详情" }), { key });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
