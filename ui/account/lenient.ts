// The lenient reading rules for the account service's answers: a missing field takes its
// default, numbers may arrive as strings, HTML is stripped from texts, and only a few
// missing fields count as errors (those are raised by the readers, not here).

export type JsonObject = Record<string, unknown>;

/** The value as an object (not an array), or null. */
export function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

/** The payload of an answer: its "data" when present, else the whole object. */
export function payloadOf(answer: unknown): unknown {
  const object = asObject(answer);
  if (object && object.data !== undefined && object.data !== null) {
    return object.data;
  }
  return answer;
}

/** A list answer: an array as it is, a single object as a list of one, anything else empty. */
export function asList(value: unknown): unknown[] {
  if (Array.isArray(value)) {
    return value;
  }
  return asObject(value) ? [value] : [];
}

/** An array as it is; anything else empty. */
export function arrayOnly(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** A number, or a numeric string; otherwise (or when not finite) the default. */
export function asNumber(value: unknown, fallback = 0): number {
  if (typeof value === "number") {
    return Number.isFinite(value) ? value : fallback;
  }
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : fallback;
  }
  return fallback;
}

/** The value as a number when finite and above 0, else 0. */
export function positive(value: unknown): number {
  const n = asNumber(value, 0);
  return n > 0 ? n : 0;
}

/** Text form of a value: strings as they are, numbers and flags converted, anything else "". */
export function asText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  return "";
}

export function trimmed(value: unknown): string {
  return asText(value).trim();
}

/** The first of the values whose trimmed text is not empty, or "". */
export function firstText(...values: unknown[]): string {
  for (const value of values) {
    const text = trimmed(value);
    if (text !== "") {
      return text;
    }
  }
  return "";
}

/** A Unix time in seconds or milliseconds (above 10^12), as milliseconds; 0 when missing or not positive. */
export function asTime(value: unknown): number {
  const n = asNumber(value, 0);
  if (n <= 0) {
    return 0;
  }
  return n > 1e12 ? Math.round(n) : Math.round(n * 1000);
}

/** True for true, 1 or "1". */
export function flag(value: unknown): boolean {
  return value === true || value === 1 || value === "1";
}

/** The first key whose value is a boolean, a number or one of "true", "1", "false", "0" decides; else false. */
export function flagOf(object: JsonObject, ...keys: string[]): boolean {
  for (const key of keys) {
    const value = object[key];
    if (typeof value === "boolean") {
      return value;
    }
    if (typeof value === "number") {
      return value !== 0;
    }
    if (typeof value === "string") {
      const text = value.trim().toLowerCase();
      if (text === "true" || text === "1") {
        return true;
      }
      if (text === "false" || text === "0") {
        return false;
      }
    }
  }
  return false;
}

/** br tags become line breaks, other tags go, "&nbsp;" becomes a space, and the result is trimmed. */
export function stripHtml(value: unknown): string {
  return asText(value)
    .replace(/<\s*br\b[^>]*>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/gi, " ")
    .trim();
}

/** An array's elements as trimmed texts without empty ones; anything but an array gives []. */
export function stringList(value: unknown): string[] {
  return arrayOnly(value)
    .map((entry) => trimmed(entry))
    .filter((entry) => entry !== "");
}

function wholeNumberCents(n: number): number {
  if (!Number.isFinite(n) || n <= 0) {
    return 0;
  }
  if (!Number.isInteger(n)) {
    return Math.round(n * 100);
  }
  return n >= 100 ? n : n * 100;
}

/**
 * A money value in cents. Numbers with a fraction, and texts with ".", are yuan; whole numbers
 * of 100 or more are already cents; whole numbers below 100 are yuan.
 */
export function cents(value: unknown): number {
  if (typeof value === "number") {
    return wholeNumberCents(value);
  }
  if (typeof value === "string") {
    const text = value.trim();
    if (text === "") {
      return 0;
    }
    if (text.includes(".")) {
      const yuan = Number(text);
      return Number.isFinite(yuan) && yuan > 0 ? Math.round(yuan * 100) : 0;
    }
    return wholeNumberCents(Number(text));
  }
  return 0;
}

/** A plan's reset price in cents: its positive "reset_price" as it is, else the first positive of its "prices" reset keys. */
export function resetPriceCents(plan: JsonObject): number {
  const top = positive(plan.reset_price);
  if (top > 0) {
    return top;
  }
  const prices = asObject(plan.prices);
  if (prices) {
    for (const key of ["reset_traffic", "reset_price", "reset"]) {
      const value = cents(prices[key]);
      if (value > 0) {
        return value;
      }
    }
  }
  return 0;
}

/**
 * A plan's prices by period key, in cents as given: the entries of "prices" (an object, or the
 * text of one), then every top-level "*_price" field not yet present. Only finite values above
 * 0 count.
 */
export function priceMap(plan: JsonObject): Record<string, number> {
  let prices: unknown = plan.prices;
  if (typeof prices === "string") {
    try {
      prices = prices.trim() === "" ? undefined : (JSON.parse(prices) as unknown);
    } catch {
      prices = undefined;
    }
  }
  const entries: [string, number][] = [];
  const add = (key: string, value: unknown) => {
    const n = positive(value);
    if (n > 0 && !entries.some(([k]) => k === key)) {
      entries.push([key, n]);
    }
  };
  const object = asObject(prices);
  if (object) {
    for (const [key, value] of Object.entries(object)) {
      add(key, value);
    }
  }
  for (const [key, value] of Object.entries(plan)) {
    if (key.endsWith("_price")) {
      add(key, value);
    }
  }
  return Object.fromEntries(entries);
}
