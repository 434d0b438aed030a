// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { NoticeLine } from "./NoticeLine";
import { useNotice, type NoticeControl } from "./useNotice";

let control: NoticeControl;

function Host({ bottom, closable }: { bottom?: number; closable?: boolean }) {
  control = useNotice(2500);
  return (
    <>
      <button onClick={() => control.show("订单已取消")}>show</button>
      <NoticeLine
        notice={control.notice}
        bottom={bottom}
        onClose={closable ? control.clear : undefined}
        closeLabel="关闭提示"
      />
    </>
  );
}

const step = (fn: () => void) => act(fn);
const shown = () => document.querySelector(".notice-line")?.textContent ?? null;

describe("a screen's notice line", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows a notice for the default duration", () => {
    render(<Host />);
    fireEvent.click(screen.getByRole("button", { name: "show" }));
    expect(screen.getByRole("status")).toHaveTextContent("订单已取消");
    step(() => vi.advanceTimersByTime(2499));
    expect(shown()).toBe("订单已取消");
    step(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });

  it("gives a newer notice its full duration and never lets the older timer clear it", () => {
    render(<Host />);
    step(() => control.show("第一条"));
    step(() => vi.advanceTimersByTime(2000));
    step(() => control.show("工单提交失败", "error", 3500));
    step(() => vi.advanceTimersByTime(3499));
    expect(shown()).toBe("工单提交失败");
    step(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });

  it("announces the same text again as a new notice, in the live region that was there before", () => {
    render(<Host />);
    const region = screen.getByRole("status");
    expect(region).toHaveTextContent("");
    step(() => control.show("已复制"));
    const firstText = region.firstChild;
    const firstKey = control.notice?.key;
    step(() => control.show("已复制"));
    expect(control.notice?.key).toBe((firstKey ?? 0) + 1);
    expect(screen.getByRole("status")).toBe(region);
    expect(region).toHaveTextContent("已复制");
    expect(region.firstChild).not.toBe(firstText);
  });

  it.each([
    ["error", "alert", "assertive"],
    ["status", "status", "polite"],
  ] as const)("announces a %s notice as %s, %s, as a whole", (tone, role, live) => {
    render(<Host bottom={120} />);
    step(() => control.show("请填写标题", tone));
    const line = screen.getByRole(role);
    expect(line).toHaveTextContent("请填写标题");
    expect(line).toHaveAttribute("aria-live", live);
    expect(line).toHaveAttribute("aria-atomic", "true");
    expect(getComputedStyle(line.closest(".notice-line")!).bottom).toBe("120px");
  });

  it("offers a close button outside the announced text when asked", () => {
    const { unmount } = render(<Host />);
    step(() => control.show("测试完成"));
    expect(screen.queryByRole("button", { name: "关闭提示" })).toBeNull();
    unmount();
    render(<Host closable />);
    step(() => control.show("测试完成"));
    expect(screen.getByRole("status")).toHaveTextContent(/^测试完成$/);
    fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
    expect(shown()).toBeNull();
  });

  it("clears at once, and a blank text clears instead of showing an empty line", () => {
    render(<Host />);
    step(() => control.show("佣金已转入余额"));
    step(() => control.clear());
    expect(shown()).toBeNull();
    step(() => control.show("佣金已转入余额"));
    step(() => control.show("  "));
    expect(shown()).toBeNull();
  });

  it("leaves no timer behind after unmounting", () => {
    const { unmount } = render(<Host />);
    step(() => control.show("支付成功"));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
