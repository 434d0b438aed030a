// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { clearToast, showToast, useToastStore } from "../services/toast";
import { ToastView } from "./ToastView";

// Runs a synchronous step and lets React settle.
function step(fn: () => unknown) {
  void act(() => {
    fn();
  });
}

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useToastStore.setState({ message: null, tone: "status", durationMs: 2000, sequence: 0 });
  });
  afterEach(() => vi.useRealTimers());

  const shown = () => document.querySelector(".app-toast")?.textContent ?? null;

  it("gives the second of two quick notices its full duration", () => {
    render(<ToastView />);
    step(() => showToast("已复制"));
    step(() => vi.advanceTimersByTime(1500));
    step(() => showToast("复制失败", "error", 2000));
    expect(shown()).toBe("复制失败");
    step(() => vi.advanceTimersByTime(600)); // past the first notice's end
    expect(shown()).toBe("复制失败");
    step(() => vi.advanceTimersByTime(1399));
    expect(shown()).toBe("复制失败");
    step(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });

  it("restarts the timer when the same text is shown again", () => {
    render(<ToastView />);
    step(() => showToast("已保存"));
    step(() => vi.advanceTimersByTime(1900));
    step(() => showToast("已保存"));
    step(() => vi.advanceTimersByTime(1900));
    expect(shown()).toBe("已保存");
    step(() => vi.advanceTimersByTime(100));
    expect(shown()).toBeNull();
  });

  it("never lets an older timer clear a newer notice", () => {
    showToast("第一条");
    const first = useToastStore.getState().sequence;
    showToast("第二条");
    clearToast(first);
    expect(useToastStore.getState().message).toBe("第二条");
    clearToast(useToastStore.getState().sequence);
    expect(useToastStore.getState().message).toBeNull();
  });

  it.each([
    ["error", "alert", "assertive"],
    ["status", "status", "polite"],
  ] as const)("announces a %s notice as %s, %s, as a whole", (tone, role, live) => {
    render(<ToastView />);
    step(() => showToast("网络错误", tone, 3500));
    const toast = screen.getByRole(role);
    expect(toast).toHaveClass("app-toast");
    expect(toast).toHaveAttribute("aria-live", live);
    expect(toast).toHaveAttribute("aria-atomic", "true");
    expect(toast).toHaveTextContent("网络错误");
    expect(document.querySelectorAll(".app-toast")).toHaveLength(1);
    step(() => vi.advanceTimersByTime(3499));
    expect(shown()).toBe("网络错误");
    step(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });
});
