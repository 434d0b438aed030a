// Results of line tests and the helpers every test shares.

/** Delay in milliseconds, or why there is none. */
export type LineTestResult = number | "timeout" | "error" | "unavailable";

/** "timeout" when the text speaks of a timeout, else "error". */
export function classifyTestError(text: string): "timeout" | "error" {
  const lower = text.toLowerCase();
  return lower.includes("timed out") || lower.includes("timeout") ? "timeout" : "error";
}

/** Runs work over the items with at most n in flight: min(n, length) workers share one counter. */
export async function runWithConcurrency<T>(
  items: readonly T[],
  n: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < items.length) {
      const item = items[next] as T;
      next += 1;
      await work(item);
    }
  };
  const count = Math.min(Math.max(Math.floor(n), 1), items.length);
  await Promise.all(Array.from({ length: count }, () => worker()));
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
