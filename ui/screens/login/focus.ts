// Focus helpers of the sign-in forms.
import type { KeyboardEvent, RefObject } from "react";

/** Takes the focus away from the focused element (after a failed submit, so the notice is read). */
export function blurActiveElement(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement) active.blur();
}

/** A key handler that moves the focus to the next field on Enter instead of submitting. */
export function enterMovesTo(next: RefObject<HTMLElement | null>) {
  return (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    next.current?.focus();
  };
}
