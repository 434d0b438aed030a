// The emoji or symbol that many line names start with, and the name without it.

export interface LeadingSymbol {
  /** The leading symbol, or null when the name has none. */
  symbol: string | null;
  /** The name without its symbol (the whole trimmed name when nothing else is left). */
  displayName: string;
}

const ZWJ = 0x200d;
const VARIATION_SELECTOR_16 = 0xfe0f;
const KEYCAP = 0x20e3;

export function isRegionalIndicator(cp: number): boolean {
  return cp >= 0x1f1e6 && cp <= 0x1f1ff;
}

function isSkinTone(cp: number): boolean {
  return cp >= 0x1f3fb && cp <= 0x1f3ff;
}

function isSymbolStart(cp: number): boolean {
  return (
    isRegionalIndicator(cp) ||
    (cp >= 0x2600 && cp <= 0x26ff) ||
    (cp >= 0x2700 && cp <= 0x27bf) ||
    (cp >= 0x1f300 && cp <= 0x1faff) ||
    cp === 0x24c2 ||
    cp === 0x23 || // "#"
    cp === 0x2a || // "*"
    (cp >= 0x30 && cp <= 0x39) // "0" to "9"
  );
}

/** How many code points of `cps` the leading symbol spans (0 when there is none). */
function symbolLength(cps: number[]): number {
  const first = cps[0];
  if (first === undefined) {
    return 0;
  }
  let length: number;
  if (isRegionalIndicator(first)) {
    // A flag is a pair; a lone regional indicator is no symbol.
    if (!isRegionalIndicator(cps[1] ?? 0)) {
      return 0;
    }
    length = 2;
  } else if (isSymbolStart(first)) {
    length = 1;
  } else {
    return 0;
  }
  while (length < cps.length) {
    const cp = cps[length]!;
    if (cp === VARIATION_SELECTOR_16 || isSkinTone(cp)) {
      length += 1;
    } else if (cp === ZWJ && isSymbolStart(cps[length + 1] ?? 0)) {
      length += 2;
    } else if (cp === KEYCAP) {
      length += 1;
      break;
    } else {
      break;
    }
  }
  return length;
}

/** Splits a line name into its leading symbol and its display name. */
export function splitLeadingEmoji(name: string): LeadingSymbol {
  const trimmed = name.trim();
  const chars = Array.from(name.trimStart());
  const length = symbolLength(chars.map((ch) => ch.codePointAt(0)!));
  if (length === 0) {
    return { symbol: null, displayName: trimmed };
  }
  const symbol = chars.slice(0, length).join("");
  const rest = chars.slice(length).join("").trimStart();
  return { symbol, displayName: rest === "" ? trimmed : rest };
}
