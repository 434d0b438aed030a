// Keeps the connect control clear of what covers the bottom of the window (the update bar and the
// navigation, which stick to it): when the control's place changes, the page scrolls just enough
// that the whole control shows between the top of the window and those bars.
import { useLayoutEffect, type RefObject } from "react";

/** Space left between the control and the bars, in pixels. */
export const CLEARANCE_PX = 12;

/**
 * How far to scroll the page (down for a positive number) so that the box [top, bottom] lies
 * between the window's top and `coverTop` (the top of what covers the window's bottom); 0 when
 * it already does. A box that must move gets `margin` to spare. A box taller than the room keeps
 * its top in view.
 */
export function clearanceScroll(
  box: { top: number; bottom: number },
  coverTop: number,
  margin: number,
): number {
  if (box.top < 0) return box.top - margin;
  if (box.bottom <= coverTop) return 0;
  return Math.min(box.bottom - coverTop + margin, box.top - margin);
}

/** Scrolls `target` clear of `cover` after each render where one of `deps` changed. */
export function useKeepClear(
  target: RefObject<HTMLElement | null>,
  cover: RefObject<HTMLElement | null>,
  deps: readonly unknown[],
): void {
  useLayoutEffect(() => {
    const element = target.current;
    const box = element?.getBoundingClientRect();
    // Not laid out (hidden, or a page without layout): nothing to keep clear.
    if (!box || box.height === 0) return;
    const coverTop = cover.current?.getBoundingClientRect().top ?? window.innerHeight;
    const delta = clearanceScroll(box, coverTop, CLEARANCE_PX);
    if (delta !== 0) window.scrollBy({ top: delta });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller names what moves the control
  }, deps);
}
