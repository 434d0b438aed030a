// Fault switches, one per route (the request path without its query, or "*" for every
// route). They are applied before the route runs, in this order: delay, then one of reset,
// hang, an envelope failure, or a canned status/body answer. How the answer (canned or the
// route's own) then travels can be spoiled too: cut short, or dripped out slowly. `addresses` limits a fault to
// requests that arrived on those listen addresses; `times` limits it to that many requests.

export interface Fault {
  /** Wait this long before anything else. */
  delayMs?: number;
  /** Answer with this status (and `body`, else {"message":"fault"}). */
  status?: number;
  /** Answer with this raw body (status 200 unless `status` is given). */
  body?: string;
  /** Extra answer headers, e.g. {"Location": "…"} for a redirect. */
  headers?: Record<string, string>;
  /** Answer 200 with {"status":0,"message":<text>}. */
  envelopeFailure?: string;
  /** Reset the connection without answering. */
  reset?: boolean;
  /** Never answer (the connection stays open until the client gives up or the service closes). */
  hang?: boolean;
  /** Only for requests that arrived on these local addresses. */
  addresses?: string[];
  /** Only for the next N matching requests; the switch then removes itself. */
  times?: number;
  /** Announce the whole answer's length, send only its first half, then close the connection. */
  truncate?: boolean;
  /** Send the answer's body in pieces of `dripBytes` (default 16), one every this many ms. */
  dripMs?: number;
  dripBytes?: number;
}

export type FaultAction =
  | { kind: "reset" }
  | { kind: "hang" }
  | { kind: "answer"; status: number; body: string; headers: Record<string, string> }
  | { kind: "none" };

const numberKeys = ["delayMs", "status", "times", "dripMs", "dripBytes"] as const;

/** Checks a fault given over the admin route; throws a readable error for a bad one. */
export function validateFault(input: unknown): Fault {
  if (typeof input !== "object" || input === null || Array.isArray(input)) {
    throw new Error("a fault is a JSON object");
  }
  const fault = input as Record<string, unknown>;
  const known = new Set([
    "delayMs",
    "status",
    "body",
    "headers",
    "envelopeFailure",
    "reset",
    "hang",
    "addresses",
    "times",
    "truncate",
    "dripMs",
    "dripBytes",
  ]);
  for (const key of Object.keys(fault)) {
    if (!known.has(key)) {
      throw new Error(`unknown fault key "${key}"`);
    }
  }
  for (const key of numberKeys) {
    const value = fault[key];
    if (value !== undefined && (typeof value !== "number" || !Number.isInteger(value) || value < 0)) {
      throw new Error(`fault "${key}" must be a whole number`);
    }
  }
  if (fault.times !== undefined && (fault.times as number) < 1) {
    throw new Error('fault "times" must be at least 1');
  }
  if (fault.status !== undefined && ((fault.status as number) < 100 || (fault.status as number) > 599)) {
    throw new Error('fault "status" must be an HTTP status');
  }
  for (const key of ["body", "envelopeFailure"] as const) {
    if (fault[key] !== undefined && typeof fault[key] !== "string") {
      throw new Error(`fault "${key}" must be a string`);
    }
  }
  if (fault.dripBytes !== undefined && (fault.dripBytes as number) < 1) {
    throw new Error('fault "dripBytes" must be at least 1');
  }
  for (const key of ["reset", "hang", "truncate"] as const) {
    if (fault[key] !== undefined && typeof fault[key] !== "boolean") {
      throw new Error(`fault "${key}" must be true or false`);
    }
  }
  if (
    fault.addresses !== undefined &&
    (!Array.isArray(fault.addresses) || !fault.addresses.every((a) => typeof a === "string"))
  ) {
    throw new Error('fault "addresses" must be a list of addresses');
  }
  if (
    fault.headers !== undefined &&
    (typeof fault.headers !== "object" ||
      fault.headers === null ||
      !Object.values(fault.headers).every((v) => typeof v === "string"))
  ) {
    throw new Error('fault "headers" must map names to strings');
  }
  return fault;
}

export class FaultTable {
  private faults = new Map<string, Fault>();

  set(route: string, fault: Fault): void {
    this.faults.set(route, { ...fault });
  }

  clear(route?: string): void {
    if (route === undefined) {
      this.faults.clear();
    } else {
      this.faults.delete(route);
    }
  }

  list(): Record<string, Fault> {
    return Object.fromEntries(this.faults);
  }

  /** The fault that applies to a request, counting it against `times`. */
  take(pathname: string, localAddress: string): Fault | undefined {
    for (const key of [pathname, "*"]) {
      const fault = this.faults.get(key);
      if (!fault || (fault.addresses && !fault.addresses.includes(localAddress))) {
        continue;
      }
      if (fault.times !== undefined) {
        fault.times -= 1;
        if (fault.times <= 0) {
          this.faults.delete(key);
        }
      }
      return fault;
    }
    return undefined;
  }
}

/** What a fault does after its delay. */
export function faultAction(fault: Fault): FaultAction {
  if (fault.reset) {
    return { kind: "reset" };
  }
  if (fault.hang) {
    return { kind: "hang" };
  }
  const headers = { ...(fault.headers ?? {}) };
  if (fault.envelopeFailure !== undefined) {
    return {
      kind: "answer",
      status: 200,
      body: JSON.stringify({ status: 0, message: fault.envelopeFailure }),
      headers,
    };
  }
  if (fault.status !== undefined || fault.body !== undefined) {
    return {
      kind: "answer",
      status: fault.status ?? 200,
      body: fault.body ?? JSON.stringify({ message: "fault" }),
      headers,
    };
  }
  return { kind: "none" };
}
