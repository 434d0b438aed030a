// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { BusyButton, EmptyState, ErrorState, LoadingState } from "./Status";

describe("list states", () => {
  it("shows a spinner named by its label", () => {
    render(<LoadingState label="正在加载套餐" />);
    expect(screen.getByRole("progressbar", { name: "正在加载套餐" })).toBeInTheDocument();
  });

  it("shows an error with a retry button, labelled 重试 unless told otherwise", () => {
    const onRetry = vi.fn();
    const { rerender } = render(<ErrorState text="加载套餐失败" onRetry={onRetry} />);
    expect(screen.getByText("加载套餐失败")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
    rerender(<ErrorState text="加载套餐失败" onRetry={onRetry} retryLabel="重新载入" />);
    expect(screen.getByRole("button", { name: "重新载入" })).toBeInTheDocument();
  });

  it("shows an empty text with an optional action", () => {
    const onClick = vi.fn();
    const { rerender } = render(<EmptyState text="暂无可选套餐" />);
    expect(screen.getByText("暂无可选套餐")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
    rerender(<EmptyState text="暂无订单" action={{ label: "去选购套餐", onClick }} />);
    fireEvent.click(screen.getByRole("button", { name: "去选购套餐" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("busy button", () => {
  it("while busy is disabled, named by the busy label and shows a spinner of that name", () => {
    const onClick = vi.fn();
    const { rerender } = render(
      <BusyButton busy={false} busyLabel="正在下单" variant="contained" onClick={onClick}>
        下单
      </BusyButton>,
    );
    const button = screen.getByRole("button", { name: "下单" });
    expect(button).toBeEnabled();
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);

    rerender(
      <BusyButton busy busyLabel="正在下单" variant="contained" onClick={onClick}>
        下单
      </BusyButton>,
    );
    const busy = screen.getByRole("button", { name: "正在下单" });
    expect(busy).toBeDisabled();
    expect(busy).toHaveAttribute("aria-busy", "true");
    expect(screen.getByRole("progressbar", { name: "正在下单" })).toBeInTheDocument();
    fireEvent.click(busy);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("keeps its own disabled state and label when not busy", () => {
    render(
      <BusyButton busy={false} busyLabel="正在发送" disabled aria-label="发送">
        ➤
      </BusyButton>,
    );
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
  });
});
