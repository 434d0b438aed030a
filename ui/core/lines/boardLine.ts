// A line of the service and the small JSON form under which the selected line is stored.

import { isJsonObject, scalarText } from "../json";

export interface BoardLine {
  /** The service's line id. */
  id: number;
  /** Display name, trimmed; often starts with a flag emoji. Never empty. */
  name: string;
  /** Protocol family as the service names it ("vless", "shadowsocks", ...); may be empty. */
  type: string;
  /** Region or grouping labels, each trimmed and non-empty. */
  tags: string[];
  isOnline: boolean;
  /** Traffic multiplier, finite and greater than 0. */
  rate: number;
}

function numberOf(value: unknown): number {
  if (typeof value === "number") {
    return value;
  }
  if (typeof value === "string" && value.trim() !== "") {
    return Number(value);
  }
  return Number.NaN;
}

/** A rate as shown and stored: any value that is not finite and above 0 becomes 1. */
export function normalizeRate(value: unknown): number {
  const rate = numberOf(value);
  return Number.isFinite(rate) && rate > 0 ? rate : 1;
}

/** The service's online flag: true, 1 and "1" count as online. */
export function isOnlineValue(value: unknown): boolean {
  return value === true || value === 1 || value === "1";
}

/**
 * A line from a record of the service's line list or from the stored form (both use
 * `is_online`). Gives null when the record is not an object or its name is empty.
 */
export function toBoardLine(record: unknown): BoardLine | null {
  if (!isJsonObject(record)) {
    return null;
  }
  const name = scalarText(record.name).trim();
  if (name === "") {
    return null;
  }
  const id = numberOf(record.id);
  const tags = Array.isArray(record.tags)
    ? record.tags.map((tag) => scalarText(tag).trim()).filter((tag) => tag !== "")
    : [];
  return {
    id: Number.isFinite(id) ? id : 0,
    name,
    type: scalarText(record.type).trim(),
    tags,
    isOnline: isOnlineValue(record.is_online),
    rate: normalizeRate(record.rate ?? 1),
  };
}

/** Reads the stored form back; empty text, text that is not JSON and a nameless line give null. */
export function parseSelectedLine(text: string | null | undefined): BoardLine | null {
  if (text == null || text.trim() === "") {
    return null;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return toBoardLine(parsed);
}

/** The stored form: exactly `id`, `name`, `type`, `tags`, `is_online`, `rate`, in this order. */
export function serializeLine(line: BoardLine): string {
  return JSON.stringify({
    id: line.id,
    name: line.name,
    type: line.type,
    tags: line.tags,
    is_online: line.isOnline,
    rate: line.rate,
  });
}
