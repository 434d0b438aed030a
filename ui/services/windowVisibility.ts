// Whether the program's window is shown. The web view reports it as the document's visibility: it
// turns "hidden" when the host hides the window (close button, start with "--minimized") and
// "visible" when the tray or a second launch shows it again. While the window is hidden the page
// does only what the connection needs (`hiddenWork`): the traffic stream is closed, animations and
// timers that only feed the screen stop, and the query cache refetches nothing; showing the window
// resumes them at once.
import { useSyncExternalStore } from "react";

/** What the page keeps doing while its window is hidden; the rest stops until it is shown. */
export interface PageWork {
  /** The engine's live traffic stream (the speeds on the connection screen). */
  trafficStream: boolean;
  /** Animations and count-ups, and the timers that drive them. */
  animations: boolean;
  /** Periodic work that only refreshes what the screen shows (the line's five-minute URL test). */
  screenRefresh: boolean;
  /** Countdowns on screen (the registration code's resend timer). */
  countdowns: boolean;
  /**
   * Refetching cached account reads now. While hidden a read is only marked stale; the query
   * cache refetches stale reads on screen when the window is shown again (its focus follows the
   * document's visibility).
   */
  queryRefetch: boolean;
  /**
   * A payment being polled keeps polling: the user may pay on the phone with the window hidden,
   * and the order's outcome must not wait for the window.
   */
  paymentPolling: boolean;
}

/** The work of a page whose window is shown or hidden. */
export function pageWork(shown: boolean): PageWork {
  return {
    trafficStream: shown,
    animations: shown,
    screenRefresh: shown,
    countdowns: shown,
    queryRefetch: shown,
    paymentPolling: true,
  };
}

/** Whether the window is shown now (outside a browser: always). */
export function windowShown(): boolean {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

/** Calls `listener` with the new state each time the window is hidden or shown; gives the remover. */
export function onWindowVisibility(listener: (shown: boolean) => void): () => void {
  if (typeof document === "undefined") return () => undefined;
  const handler = () => listener(windowShown());
  document.addEventListener("visibilitychange", handler);
  return () => document.removeEventListener("visibilitychange", handler);
}

function subscribe(onChange: () => void): () => void {
  return onWindowVisibility(onChange);
}

/** The window's state, re-rendering the component when it is hidden or shown. */
export function useWindowShown(): boolean {
  return useSyncExternalStore(subscribe, windowShown, () => true);
}

/** What the page does now, re-rendering when the window is hidden or shown. */
export function usePageWork(): PageWork {
  return pageWork(useWindowShown());
}
