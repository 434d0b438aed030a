// The script of the paint probe (bench/paint_probe.cpp), the same for the program and the
// reference window: injected at document start, it watches the document with a MutationObserver
// until every named element is in the DOM and laid out (a box of its own), then waits two
// animation frames, the first painted frame that holds them, and posts the time since navigation.
// Each time the window is shown again (the document turns visible), it waits two animation frames
// and posts "shown again, painted after N ms" (bench/hidden.bench.ts).

/** An element a screen is not usable without: a CSS selector and, when given, its exact text. */
export interface PaintTarget {
  css: string;
  text?: string;
}

/** The sign-in screen: the e-mail field and the sign-in button. */
export const signInTargets: PaintTarget[] = [
  { css: 'input[autocomplete="email"]' },
  { css: 'button[type="submit"]', text: "下一步" },
];

/** The connection screen: the connect control and the line card. */
export const connectionTargets: PaintTarget[] = [
  { css: 'section[aria-label="连接控制"] button' },
  { css: 'button[aria-label^="当前线路，"]' },
];

/** The probe's source for these targets (plain JavaScript: it runs in the web view as it is). */
export function paintProbeScript(targets: PaintTarget[]): string {
  return `(() => {
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const probe = handlers && handlers.orvynPaintProbe;
  if (!probe) return;
  const targets = ${JSON.stringify(targets)};
  const find = (t) => {
    for (const element of document.querySelectorAll(t.css)) {
      if (t.text === undefined || element.textContent.trim() === t.text) return element;
    }
    return null;
  };
  const laidOut = (element) => {
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  };
  let done = false;
  let frameCheck = false;
  const check = () => {
    if (done) return;
    const found = targets.map(find);
    if (found.some((element) => element === null)) return;
    if (!found.every(laidOut)) {
      // Present but without a box yet (a style sheet still to come): look again next frame.
      if (!frameCheck) {
        frameCheck = true;
        requestAnimationFrame(() => {
          frameCheck = false;
          check();
        });
      }
      return;
    }
    done = true;
    observer.disconnect();
    requestAnimationFrame(() =>
      requestAnimationFrame(() => probe.postMessage(Math.round(performance.now()))),
    );
  };
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState !== "visible") return;
    const shownAt = performance.now();
    requestAnimationFrame(() =>
      requestAnimationFrame(() =>
        probe.postMessage("shown again, painted after " + Math.round(performance.now() - shownAt) + " ms"),
      ),
    );
  });
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
  check();
})();
`;
}
