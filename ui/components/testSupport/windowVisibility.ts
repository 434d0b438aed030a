// The document's visibility in jsdom, as the web view sets it when the host hides or shows the
// program's window.
let state: DocumentVisibilityState = "visible";
let installed = false;

function install(): void {
  if (installed) return;
  installed = true;
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  Object.defineProperty(document, "hidden", { configurable: true, get: () => state === "hidden" });
}

/** Hides or shows the window: sets the visibility and sends "visibilitychange" if it changed. */
export function setWindowShown(shown: boolean): void {
  install();
  const next: DocumentVisibilityState = shown ? "visible" : "hidden";
  if (next === state) return;
  state = next;
  document.dispatchEvent(new Event("visibilitychange", { bubbles: true })); // as the browser sends it
}
