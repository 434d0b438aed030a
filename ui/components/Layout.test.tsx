// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { HiddenButton, ScreenFrame, TopBar, VisuallyHidden } from "./Layout";

describe("screen frame and top bar", () => {
  it("names the main landmark by the top bar's title and goes back with the back button", () => {
    const onBack = vi.fn();
    const backRef = createRef<HTMLButtonElement>();
    render(
      <ScreenFrame labelledBy="t">
        <TopBar
          title="流量明细"
          titleId="t"
          onBack={onBack}
          backButtonRef={backRef}
          end={<button>更多</button>}
        />
      </ScreenFrame>,
    );
    expect(screen.getByRole("main", { name: "流量明细" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1, name: "流量明细" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "更多" })).toBeInTheDocument();
    const back = screen.getByRole("button", { name: "返回" });
    expect(backRef.current).toBe(back);
    fireEvent.click(back);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("takes another back label and names the bar as a region when asked", () => {
    render(<TopBar title="选择套餐" backLabel="关闭" ariaLabel="套餐页顶栏" onBack={() => undefined} />);
    expect(screen.getByRole("button", { name: "关闭" })).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "套餐页顶栏" })).toBeInTheDocument();
  });

  it("renders no heading without a title, or a plain text when asked", () => {
    const { rerender } = render(<TopBar onBack={() => undefined} end={<span>V6.1.3</span>} />);
    expect(screen.queryByRole("heading")).toBeNull();
    rerender(<TopBar title="V6.1.3" titleAs="span" onBack={() => undefined} />);
    expect(screen.getByText("V6.1.3")).toBeInTheDocument();
    expect(screen.queryByRole("heading")).toBeNull();
  });
});

describe("content for assistive technology only", () => {
  it("keeps visually hidden text in the accessibility tree, also as a live region", () => {
    render(
      <VisuallyHidden role="status" aria-live="polite">
        已载入 3 笔流量记录
      </VisuallyHidden>,
    );
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent("已载入 3 笔流量记录");
    expect(status.style.position).toBe("absolute");
    expect(status.style.width).toBe("1px");
  });

  it("offers a hidden button that can be focused and pressed", () => {
    const onClick = vi.fn();
    render(<HiddenButton label="刷新首页" onClick={onClick} />);
    const button = screen.getByRole("button", { name: "刷新首页" });
    act(() => button.focus());
    expect(button).toHaveFocus();
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
