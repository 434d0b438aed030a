// Logs once, through the host, that the first frame of the page has been painted
// (the second animation frame after the first render). Start-up timings use it.
import { invokeRaw, isInsideHost } from "./bridge";

export function reportPageReady(): void {
  if (!isInsideHost()) return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      void invokeRaw("plugin:log|log", {
        level: "info",
        message: `page ready ${Math.round(performance.now())} ms after navigation`,
      }).catch(() => undefined);
    }),
  );
}
