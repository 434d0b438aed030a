// Regions that line names and tags refer to: the flag shown and the code used for sorting.

import { splitLeadingEmoji } from "./leadingSymbol";

/** Region names (simplified and traditional forms) and their codes. */
export const REGION_TABLE: ReadonlyMap<string, string> = new Map([
  ["日本", "JP"],
  ["美国", "US"],
  ["美國", "US"],
  ["香港", "HK"],
  ["台湾", "TW"],
  ["台灣", "TW"],
  ["新加坡", "SG"],
  ["韩国", "KR"],
  ["韓國", "KR"],
  ["英国", "GB"],
  ["英國", "GB"],
  ["德国", "DE"],
  ["德國", "DE"],
  ["法国", "FR"],
  ["法國", "FR"],
  ["加拿大", "CA"],
  ["澳大利亚", "AU"],
  ["澳洲", "AU"],
  ["澳门", "MO"],
  ["澳門", "MO"],
]);

// Longer names are tried first when matching the start of a line name.
const NAMES_LONGEST_FIRST = [...REGION_TABLE.keys()].sort((a, b) => b.length - a.length);

/** The flag of a two-letter region code: its pair of regional-indicator symbols. */
export function regionFlag(code: string): string {
  return String.fromCodePoint(...Array.from(code.toUpperCase(), (ch) => 0x1f1e6 + ch.charCodeAt(0) - 65));
}

function codeFromTags(tags: readonly string[]): string | null {
  for (const tag of tags) {
    const code = REGION_TABLE.get(tag.trim());
    if (code !== undefined) {
      return code;
    }
  }
  return null;
}

function codeFromNameStart(name: string): string | null {
  const trimmed = name.trim();
  const region = NAMES_LONGEST_FIRST.find((regionName) => trimmed.startsWith(regionName));
  return region === undefined ? null : REGION_TABLE.get(region)!;
}

/** The flag to show for a line: its own leading symbol, else its region's flag, else null. */
export function lineFlag(name: string, tags: readonly string[]): string | null {
  const { symbol } = splitLeadingEmoji(name);
  if (symbol !== null) {
    return symbol;
  }
  const code = codeFromTags(tags) ?? codeFromNameStart(name);
  return code === null ? null : regionFlag(code);
}

/** The code a line sorts by: its region's code, else its first non-blank tag, else "". */
export function lineRegionCode(name: string, tags: readonly string[]): string {
  const code = codeFromTags(tags) ?? codeFromNameStart(name);
  if (code !== null) {
    return code;
  }
  const firstTag = tags.find((tag) => tag.trim() !== "");
  return firstTag === undefined ? "" : firstTag.trim();
}
