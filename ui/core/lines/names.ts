// Tolerant comparison of line names with the names found in a subscription or reported
// by the engine: pictographic emoji, whitespace and letter case do not count.

const PICTOGRAPHS_AND_VARIATION = /[\p{Extended_Pictographic}\uFE0F]/gu;
const WHITESPACE = /\s+/gu;

/**
 * Removes pictographic emoji and U+FE0F, all whitespace, and lower-cases. Regional
 * indicators (the letters of flags) are not pictographic and stay.
 */
export function normalizeLineName(text: string): string {
  return text.replace(PICTOGRAPHS_AND_VARIATION, "").replace(WHITESPACE, "").trim().toLowerCase();
}

/** Normalised forms both non-empty and equal, or one containing the other. */
function normalizedMatch(a: string, b: string): boolean {
  const na = normalizeLineName(a);
  const nb = normalizeLineName(b);
  return na !== "" && nb !== "" && (na === nb || na.includes(nb) || nb.includes(na));
}

/** Matching of subscription tags and share-URI fragments against a line name. */
export function looseNameMatch(a: string, b: string): boolean {
  const ta = a.trim();
  const tb = b.trim();
  if (ta === "" || tb === "") {
    return false;
  }
  if (ta === tb || ta.toLowerCase() === tb.toLowerCase()) {
    return true;
  }
  return normalizedMatch(ta, tb);
}

/** Matching against names the engine reports: the normalised comparison alone. */
export function engineNameMatch(a: string, b: string): boolean {
  return normalizedMatch(a, b);
}

/** Matching used to choose the selector's default member: equal ignoring case, else normalised. */
export function selectorNameMatch(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase() || normalizedMatch(a, b);
}
