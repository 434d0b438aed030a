// Writes a line to the host's log (the logging facility) when the page runs inside the host, and
// to the console otherwise. Lines are English and carry no secret; a failed write is dropped.
import { invokeRaw, isInsideHost } from "./bridge";

export type HostLogLevel = "info" | "warn" | "error";

export function hostLog(level: HostLogLevel, message: string): void {
  if (!isInsideHost()) {
    (level === "info" ? console.info : console.warn)(message);
    return;
  }
  void invokeRaw("plugin:log|log", { level, message }).catch(() => undefined);
}
