// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { cubicBezier, easeOutCubic, useCountUp, usePrefersReducedMotion } from "./useCountUp";

describe("easing curves", () => {
  it.each([
    [0, 0],
    [0.5, 0.875],
    [1, 1],
    [-1, 0],
    [2, 1],
  ])("ease-out cubic at %d is %d", (t, eased) => {
    expect(easeOutCubic(t)).toBeCloseTo(eased, 12);
  });

  it("draws a straight line for (0,0,1,1) and the CSS 'ease' curve for (0.25,0.1,0.25,1)", () => {
    const linear = cubicBezier(0, 0, 1, 1);
    for (const t of [0, 0.1, 0.37, 0.5, 0.9, 1]) {
      expect(linear(t)).toBeCloseTo(t, 6);
    }
    expect(cubicBezier(0.25, 0.1, 0.25, 1)(0.5)).toBeCloseTo(0.8024, 3);
  });

  it("lies on the curve (0.4, 0, 0.2, 1) at every point, rising from 0 to 1", () => {
    const standard = cubicBezier(0.4, 0, 0.2, 1);
    const point = (s: number, p1: number, p2: number) =>
      3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s ** 2 * p2 + s ** 3;
    let previous = 0;
    for (let i = 1; i < 20; i += 1) {
      const s = i / 20;
      const x = point(s, 0.4, 0.2);
      expect(standard(x)).toBeCloseTo(point(s, 0, 1), 6);
      expect(standard(x)).toBeGreaterThan(previous);
      previous = standard(x);
    }
    expect(standard(0)).toBe(0);
    expect(standard(1)).toBe(1);
  });
});

// A controllable "(prefers-reduced-motion: reduce)" query.
function fakeMotionQuery(initial: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initial,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => query),
  );
  return (matches: boolean) => {
    void act(() => {
      query.matches = matches;
      listeners.forEach((listener) => listener());
    });
  };
}

describe("count-up", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // Frames come every 16 ms: the last one lands just after the 600 ms.
  const advance = (ms: number) => {
    void act(() => {
      vi.advanceTimersByTime(ms);
    });
  };

  it("counts from 0 to the target over 600 ms on ease-out cubic, and again from 0 when it changes", () => {
    const { result, rerender } = renderHook(({ target }) => useCountUp(target), {
      initialProps: { target: 1000 },
    });
    expect(result.current).toBe(0);
    advance(300);
    // Half the time on ease-out cubic is 87.5 % of the way (give or take a frame).
    expect(result.current).toBeGreaterThan(850);
    expect(result.current).toBeLessThanOrEqual(875);
    advance(320);
    expect(result.current).toBe(1000);
    rerender({ target: 250 });
    expect(result.current).toBe(0);
    advance(100);
    expect(result.current).toBeGreaterThan(0);
    expect(result.current).toBeLessThan(250);
    advance(520);
    expect(result.current).toBe(250);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("follows the curve it is given", () => {
    const standard = cubicBezier(0.4, 0, 0.2, 1);
    const { result } = renderHook(() => useCountUp(100, { easing: cubicBezier(0.4, 0, 0.2, 1) }));
    advance(150);
    expect(result.current).toBeGreaterThan(100 * standard(0.22));
    expect(result.current).toBeLessThanOrEqual(100 * standard(0.25));
    expect(result.current).toBeLessThan(100 * easeOutCubic(0.22)); // not the default curve
    advance(470);
    expect(result.current).toBe(100);
  });

  it("shows the target at once under reduced motion, and jumps there when the system asks mid-way", () => {
    const setReduced = fakeMotionQuery(true);
    const { result, rerender } = renderHook(({ target }) => useCountUp(target), {
      initialProps: { target: 42.5 },
    });
    expect(result.current).toBe(42.5);
    rerender({ target: 7 });
    expect(result.current).toBe(7);
    setReduced(false);
    rerender({ target: 80 });
    advance(100);
    expect(result.current).toBeLessThan(80);
    setReduced(true);
    expect(result.current).toBe(80);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("reports the system's reduced-motion wish as it changes", () => {
    const setReduced = fakeMotionQuery(false);
    const { result } = renderHook(() => usePrefersReducedMotion());
    expect(result.current).toBe(false);
    setReduced(true);
    expect(result.current).toBe(true);
  });

  it("stops its frames when it goes away", () => {
    const { unmount } = renderHook(() => useCountUp(10));
    advance(50);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
