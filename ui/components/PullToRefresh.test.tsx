// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { PullToRefresh, type PullToRefreshProps } from "./PullToRefresh";
import { installPointerEvents } from "./testSupport/pointerEvents";

installPointerEvents();

type Setup = Partial<Omit<PullToRefreshProps, "children">>;

function renderArea(setup: Setup = {}, onRow = vi.fn()) {
  const onRefresh = vi.fn();
  const props: PullToRefreshProps = {
    factor: 0.5,
    maxPx: 80,
    thresholdPx: 80,
    refreshing: false,
    onRefresh,
    spinnerLabel: "正在刷新订单",
    children: <button onClick={onRow}>订单 1</button>,
    ...setup,
  };
  const view = render(<PullToRefresh {...props} />);
  const area = document.querySelector<HTMLElement>(".pull-to-refresh")!;
  const row = screen.getByRole("button", { name: "订单 1" });
  const rerender = (more: Setup) => view.rerender(<PullToRefresh {...props} {...more} />);
  return { onRefresh, area, row, rerender };
}

const pointer = (type: string, target: Element | Window, clientY: number, init: PointerEventInit = {}) =>
  act(() => {
    target.dispatchEvent(new PointerEvent(type, { clientY, button: 0, pointerId: 1, ...init }));
  });

const touch = (type: string, target: Element, clientY: number | null) =>
  act(() => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    const list = [{ identifier: 7, clientY: clientY ?? 0 }];
    Object.defineProperty(event, "touches", { value: clientY === null ? [] : list });
    Object.defineProperty(event, "changedTouches", { value: list });
    target.dispatchEvent(event);
  });

const room = () => document.querySelector<HTMLElement>(".pull-indicator")!.style.height;

/** Presses at y=100 on the row, moves down by `travel` and lets go. */
function pull(row: Element, travel: number) {
  pointer("pointerdown", row, 100);
  pointer("pointermove", window, 100 + travel / 2);
  pointer("pointermove", window, 100 + travel);
  pointer("pointerup", window, 100 + travel);
}

describe("pull to refresh", () => {
  it.each([
    // factor, max, threshold, travel, refreshes — the screens' settings at and just under their thresholds
    [0.5, 80, 80, 160, true],
    [0.5, 80, 80, 140, false], // 70 px of 80
    [0.5, 72, 40, 80, true],
    [0.5, 72, 40, 79, false],
    [0.5, 80, 40, 400, true],
    [0.45, 44, 36, 80, true],
    [0.45, 44, 36, 79, false],
  ])(
    "factor %d, max %d, threshold %d: a travel of %d refreshes: %s",
    (factor, maxPx, thresholdPx, travel, refreshes) => {
      const { onRefresh, row } = renderArea({ factor, maxPx, thresholdPx });
      pull(row, travel);
      expect(onRefresh).toHaveBeenCalledTimes(refreshes ? 1 : 0);
      expect(room()).toBe("0px");
    },
  );

  it("moves the indicator by the pull, at most the maximum, and back to 0 on an upward move", () => {
    const { onRefresh, row } = renderArea();
    pointer("pointerdown", row, 100);
    pointer("pointermove", window, 160);
    expect(room()).toBe("30px");
    pointer("pointermove", window, 400);
    expect(room()).toBe("80px");
    pointer("pointermove", window, 90);
    expect(room()).toBe("0px");
    pointer("pointerup", window, 90);
    expect(onRefresh).not.toHaveBeenCalled();
  });

  it("tracks nothing that starts while the area is scrolled, and resets when it scrolls", () => {
    const { onRefresh, area, row } = renderArea();
    area.scrollTop = 30;
    pull(row, 300);
    expect(onRefresh).not.toHaveBeenCalled();
    area.scrollTop = 0;
    pointer("pointerdown", row, 100);
    pointer("pointermove", window, 300);
    expect(room()).toBe("80px");
    area.scrollTop = 5;
    pointer("pointermove", window, 310);
    expect(room()).toBe("0px");
    pointer("pointerup", window, 310);
    expect(onRefresh).not.toHaveBeenCalled();
  });

  it("follows only a primary press of the main button, and a cancelled press never refreshes", () => {
    const { onRefresh, row } = renderArea();
    pointer("pointerdown", row, 100, { button: 2 });
    pointer("pointermove", window, 300, { button: 2 });
    pointer("pointerup", window, 300, { button: 2 });
    pointer("pointerdown", row, 100, { isPrimary: false, pointerId: 2 });
    pointer("pointermove", window, 300, { pointerId: 2 });
    pointer("pointerup", window, 300, { pointerId: 2 });
    pointer("pointerdown", row, 100);
    pointer("pointermove", window, 300);
    pointer("pointercancel", window, 300);
    expect(onRefresh).not.toHaveBeenCalled();
  });

  it("follows a finger through touch events and ignores the pointer events of the same touch", () => {
    const { onRefresh, row } = renderArea();
    pointer("pointerdown", row, 100, { pointerType: "touch" });
    touch("touchstart", row, 100);
    touch("touchmove", row, 200);
    expect(room()).toBe("50px");
    touch("touchmove", row, 260);
    touch("touchend", row, null);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    touch("touchstart", row, 100);
    touch("touchmove", row, 300);
    touch("touchcancel", row, null);
    expect(onRefresh).toHaveBeenCalledTimes(1);
  });

  it("does not take a pull for a click on the row it started on, but a plain press still clicks", () => {
    const onRow = vi.fn();
    const { row } = renderArea({}, onRow);
    pull(row, 120);
    fireEvent.click(row);
    expect(onRow).not.toHaveBeenCalled();
    pointer("pointerdown", row, 100);
    pointer("pointerup", window, 100);
    fireEvent.click(row);
    expect(onRow).toHaveBeenCalledTimes(1);
  });

  it("while refreshing rests at the maximum with a labelled spinner, announces it, and takes no pull", () => {
    const { onRefresh, row, rerender } = renderArea({ busyStatusText: "正在刷新客服支持内容" });
    expect(screen.getByRole("status")).toHaveTextContent(/^$/);
    expect(screen.queryByRole("progressbar")).toBeNull();
    rerender({ refreshing: true });
    expect(screen.getByRole("progressbar", { name: "正在刷新订单" })).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("正在刷新客服支持内容");
    expect(room()).toBe("80px");
    pull(row, 300);
    expect(onRefresh).not.toHaveBeenCalled();
    rerender({ refreshing: false });
    expect(room()).toBe("0px");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("takes no pull while disabled", () => {
    const { onRefresh, row } = renderArea({ disabled: true });
    pull(row, 300);
    expect(onRefresh).not.toHaveBeenCalled();
  });
});

describe("pull indicators", () => {
  const arrow = () => document.querySelector<SVGElement>(".pull-indicator svg")!;

  it("fades an arrow in by the share of the maximum (default), or turns it by 180° at the maximum", () => {
    const first = renderArea();
    pointer("pointerdown", first.row, 100);
    pointer("pointermove", window, 140);
    expect(arrow().style.opacity).toBe("0.25");
    pointer("pointerup", window, 140);
    document.body.innerHTML = "";
    const second = renderArea({ indicator: "arrow-rotate" });
    pointer("pointerdown", second.row, 100);
    pointer("pointermove", window, 180);
    expect(arrow().style.transform).toBe("rotate(90deg)");
  });

  it("fills a hidden progress ring up to the threshold and spins while refreshing", () => {
    const { row, rerender } = renderArea({
      factor: 0.45,
      maxPx: 44,
      thresholdPx: 36,
      indicator: "progress",
      spinnerLabel: "正在刷新流量明细",
    });
    pointer("pointerdown", row, 100);
    pointer("pointermove", window, 140); // 18 of 36
    const ring = document.querySelector(".pull-indicator [role=progressbar]");
    expect(ring).toHaveAttribute("aria-valuenow", "50");
    expect(screen.queryByRole("progressbar")).toBeNull(); // hidden from assistive technology
    pointer("pointerup", window, 140);
    rerender({ refreshing: true, factor: 0.45, maxPx: 44, thresholdPx: 36, indicator: "progress" });
    expect(screen.getByRole("progressbar", { name: "正在刷新流量明细" })).not.toHaveAttribute(
      "aria-valuenow",
    );
    expect(room()).toBe("44px");
  });

  it("lets a badge follow the finger from the threshold above its place, and rest in place while refreshing", () => {
    const { row, rerender } = renderArea({
      maxPx: 72,
      thresholdPx: 40,
      indicator: "follow",
      spinnerLabel: "正在刷新",
    });
    const badge = () => document.querySelector<HTMLElement>(".pull-indicator")!;
    expect(badge().style.transform).toBe("translateY(-40px)");
    pointer("pointerdown", row, 100);
    pointer("pointermove", window, 160);
    expect(badge().style.transform).toBe("translateY(-10px)");
    pointer("pointermove", window, 400);
    expect(badge().style.transform).toBe("translateY(32px)");
    pointer("pointerup", window, 400);
    rerender({ refreshing: true, maxPx: 72, thresholdPx: 40, indicator: "follow" });
    expect(badge().style.transform).toBe("translateY(0px)");
    expect(screen.getByRole("progressbar", { name: "正在刷新" })).toBeInTheDocument();
  });
});
