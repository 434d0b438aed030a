// While the plan overlay is open the page behind it stays where it was: the body is fixed at the
// scroll offset, and everything is put back when the overlay closes.
import { useEffect, useLayoutEffect, useState } from "react";

const lockedProperties = ["position", "top", "left", "right", "width", "overflow"] as const;

/** Locks the body for the life of the calling component; `scrollY` defaults to the current offset. */
export function useBodyLock(scrollY: number | undefined): void {
  // Fixed for this opening of the overlay.
  const [offset] = useState(() => scrollY ?? window.scrollY);
  useLayoutEffect(() => {
    const style = document.body.style;
    const previous = lockedProperties.map((p) => [p, style[p]] as const);
    style.position = "fixed";
    style.top = `-${offset}px`;
    style.left = "0";
    style.right = "0";
    style.width = "100%";
    style.overflow = "hidden";
    return () => {
      for (const [p, value] of previous) {
        style[p] = value;
      }
      window.scrollTo(0, offset);
    };
  }, [offset]);
}

/** When the calling component goes away, the element with the latest id gets focus on the next frame. */
export function useFocusOnClose(id: string | undefined): void {
  const [latest] = useState<{ id: string | undefined }>(() => ({ id }));
  useEffect(() => {
    latest.id = id;
  }, [latest, id]);
  useEffect(
    () => () => {
      const target = latest.id;
      if (target) {
        requestAnimationFrame(() => document.getElementById(target)?.focus());
      }
    },
    [latest],
  );
}
