// What the host tells the page without being asked: the page keeps one
// `wait_host_events` call open, and the host answers it as soon as events are
// waiting (the machine slept or woke, the network changed, the engine ended by
// itself, the proxy guard gave up). Events that come while the page is busy wait
// in the host for the next call.

export type HostEvent =
  | { kind: "sleep" }
  | { kind: "wake" }
  | { kind: "network"; online: boolean | null }
  | { kind: "engineStopped" }
  | { kind: "proxyGuardStopped" };

function decodeOne(value: unknown): HostEvent | null {
  if (typeof value !== "object" || value === null) return null;
  const { kind, online } = value as { kind?: unknown; online?: unknown };
  switch (kind) {
    case "sleep":
    case "wake":
    case "engineStopped":
    case "proxyGuardStopped":
      return { kind };
    case "network":
      return { kind, online: typeof online === "boolean" ? online : null };
    default:
      return null;
  }
}

/** The events of one answer, in order; anything this page does not know is left out. */
export function decodeHostEvents(value: unknown): HostEvent[] {
  if (!Array.isArray(value)) return [];
  return value.map(decodeOne).filter((e): e is HostEvent => e !== null);
}

/** After a failed call the next one waits this long (a host being replaced, an older host). */
export const HOST_EVENTS_RETRY_MS = 2_000;

export interface HostEventWatch {
  /** Stops asking; an answer still on its way is dropped. */
  stop(): void;
}

/**
 * Keeps asking the host for events and hands each to `onEvent`, one answer at a time (an
 * answer's events are handed over before the next call). `wait` is the `wait_host_events` call.
 */
export function watchHostEvents(
  wait: () => Promise<unknown>,
  onEvent: (event: HostEvent) => void | Promise<void>,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
): HostEventWatch {
  let stopped = false;
  void (async () => {
    while (!stopped) {
      let answer: unknown;
      try {
        answer = await wait();
      } catch {
        answer = undefined;
      }
      if (stopped) break;
      if (!Array.isArray(answer)) {
        // A failed call, or a host that answers something else: ask again a little later.
        await sleep(HOST_EVENTS_RETRY_MS);
        continue;
      }
      for (const event of decodeHostEvents(answer)) {
        // A handler's failure is its own; the watch goes on.
        void Promise.resolve()
          .then(() => onEvent(event))
          .catch(() => undefined);
      }
    }
  })();
  return {
    stop() {
      stopped = true;
    },
  };
}
