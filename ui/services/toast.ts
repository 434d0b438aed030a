// The one global notice. A newer notice replaces the current one; each notice carries a sequence
// number so that the timer of an older one never clears a newer one.
import { create } from "zustand";

export type ToastTone = "status" | "error";

export interface ToastState {
  message: string | null;
  tone: ToastTone;
  durationMs: number;
  sequence: number;
}

export const useToastStore = create<ToastState>(() => ({
  message: null,
  tone: "status",
  durationMs: 2000,
  sequence: 0,
}));

/** Shows a notice (most error notices use 3500 ms). */
export function showToast(message: string, tone: ToastTone = "status", durationMs = 2000): void {
  useToastStore.setState((s) => ({ message, tone, durationMs, sequence: s.sequence + 1 }));
}

/** Clears the notice, but only when it is still the one with this sequence number. */
export function clearToast(sequence: number): void {
  useToastStore.setState((s) => (s.sequence === sequence ? { message: null } : s));
}
