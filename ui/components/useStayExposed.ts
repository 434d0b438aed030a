// Keeps an element of the page's own live regions in the accessibility tree while a modal sheet
// or dialog is open. The component library hides every other child of the page from assistive
// technology when a modal opens (aria-hidden on each); a live region that was there before the
// modal, as it must be to be announced, would then go silent exactly when a notice is shown over
// the sheet. The region holds nothing to focus or press.
import { useLayoutEffect, type RefObject } from "react";

export function useStayExposed(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof MutationObserver === "undefined") return undefined;
    const expose = () => {
      if (element.getAttribute("aria-hidden") === "true") element.removeAttribute("aria-hidden");
    };
    expose();
    const observer = new MutationObserver(expose);
    observer.observe(element, { attributes: true, attributeFilter: ["aria-hidden"] });
    return () => observer.disconnect();
  }, [ref]);
}
