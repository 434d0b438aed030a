// The secondary text shown under a line's name.

import { normalizeRate, type BoardLine } from "./boardLine";

/** The rate as shown: "2X", "1.5X" (one decimal place unless whole). */
export function rateText(rate: number): string {
  const value = normalizeRate(rate);
  return `${Number.isInteger(value) ? String(value) : value.toFixed(1)}X`;
}

/** Type and tags ("，"-joined), joined by " · ", then the rate text. */
export function lineMetaText(line: BoardLine): string {
  const parts = [line.type.trim(), line.tags.join("，")].filter((part) => part !== "");
  const rate = rateText(line.rate);
  return parts.length > 0 ? `${parts.join(" · ")} · ${rate}` : rate;
}
