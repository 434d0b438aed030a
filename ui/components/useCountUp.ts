// A number that counts up from 0 to its target each time the target changes, over a set time on
// an easing curve — or shows the target at once when the system asks for reduced motion.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";

const clamp01 = (t: number) => (t > 0 ? (t < 1 ? t : 1) : 0);

/** The ease-out cubic curve: fast at first, settling at the end. */
export const easeOutCubic = (t: number): number => 1 - Math.pow(1 - clamp01(t), 3);

/**
 * The CSS cubic Bézier timing function through (0,0), (x1,y1), (x2,y2), (1,1): maps the share of
 * time elapsed to the share of progress. `x1` and `x2` are kept within [0, 1] as CSS requires.
 */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (t: number) => number {
  const ax1 = clamp01(x1);
  const ax2 = clamp01(x2);
  // Polynomial coefficients of x(s) and y(s) = 3(1-s)²s·p1 + 3(1-s)s²·p2 + s³.
  const cx = 3 * ax1;
  const bx = 3 * (ax2 - ax1) - cx;
  const axc = 1 - cx - bx;
  const cy = 3 * y1;
  const by = 3 * (y2 - y1) - cy;
  const ayc = 1 - cy - by;
  const sampleX = (s: number) => ((axc * s + bx) * s + cx) * s;
  const sampleY = (s: number) => ((ayc * s + by) * s + cy) * s;
  const slopeX = (s: number) => (3 * axc * s + 2 * bx) * s + cx;

  const solveParameter = (x: number): number => {
    // Newton's method first; bisection when the slope is too flat to trust.
    let s = x;
    for (let i = 0; i < 8; i += 1) {
      const error = sampleX(s) - x;
      if (Math.abs(error) < 1e-7) return s;
      const slope = slopeX(s);
      if (Math.abs(slope) < 1e-6) break;
      s -= error / slope;
    }
    let low = 0;
    let high = 1;
    s = x;
    for (let i = 0; i < 64 && high - low > 1e-9; i += 1) {
      if (sampleX(s) < x) low = s;
      else high = s;
      s = (low + high) / 2;
    }
    return s;
  };

  return (t: number) => {
    const x = clamp01(t);
    if (x === 0 || x === 1) return x;
    return sampleY(solveParameter(x));
  };
}

const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

function motionQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(reducedMotionQuery)
    : null;
}

function subscribeReducedMotion(onChange: () => void): () => void {
  const query = motionQuery();
  if (!query) return () => undefined;
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

const reducedMotionNow = () => motionQuery()?.matches ?? false;

/** Whether the system asks for reduced motion; follows changes while mounted. */
export function usePrefersReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, reducedMotionNow, () => false);
}

export interface CountUpOptions {
  /** 600 by default. */
  durationMs?: number;
  /** `easeOutCubic` by default. May be a new function at each render. */
  easing?: (t: number) => number;
}

/** The current value of a count from 0 up to `target` (restarting whenever `target` changes). */
export function useCountUp(target: number, options: CountUpOptions = {}): number {
  const { durationMs = 600, easing = easeOutCubic } = options;
  const reduced = usePrefersReducedMotion();
  const [value, setValue] = useState(0);
  const curve = useRef(easing);
  useLayoutEffect(() => {
    curve.current = easing;
  });

  const animate = !reduced && Number.isFinite(target) && durationMs > 0;

  useEffect(() => {
    if (!animate || typeof requestAnimationFrame !== "function") {
      setValue(target);
      return;
    }
    setValue(0);
    const start = performance.now();
    let frame = 0;
    const tick = () => {
      const t = (performance.now() - start) / durationMs;
      if (t >= 1) {
        setValue(target);
        return;
      }
      setValue(target * curve.current(t < 0 ? 0 : t));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [animate, target, durationMs]);

  return animate ? value : target;
}
