// Money as the payment screens show it. Amounts are integer cents, and every text is worked out
// from them in integers: a binary fraction such as 19.95 would round down ("19.9") where 20.05
// rounds up. Halves round up (away from zero).

/** `numerator / denominator` rounded to the nearest integer, halves away from zero. */
function roundedQuotient(numerator: number, denominator: number): number {
  const sign = numerator < 0 !== denominator < 0 ? -1 : 1;
  const n = Math.abs(numerator);
  const d = Math.abs(denominator);
  return sign * Math.floor((2 * n + d) / (2 * d));
}

/** An integer count of hundredths (or tenths) as a decimal text. */
function decimalText(units: number, decimals: 1 | 2): string {
  const scale = decimals === 1 ? 10 : 100;
  const whole = Math.floor(Math.abs(units) / scale);
  const fraction = String(Math.abs(units) % scale).padStart(decimals, "0");
  return `${units < 0 ? "-" : ""}${whole}.${fraction}`;
}

const wholeCents = (cents: number) => (Number.isFinite(cents) ? Math.round(cents) : 0);

/** Yuan with one decimal, as on plan cards: 12000 → "120.0", 1995 → "20.0". */
export function yuanOneDecimal(cents: number): string {
  return decimalText(roundedQuotient(wholeCents(cents), 10), 1);
}

/** The monthly average in yuan with one decimal; "0.0" when there are no months. */
export function monthlyAverage(cents: number, months: number): string {
  if (!(months > 0)) {
    return "0.0";
  }
  // Tenths of a yuan a month: cents / (10 × months), in integers for whole months.
  const wholeMonths = Number.isInteger(months) ? months : null;
  const tenths =
    wholeMonths === null
      ? Math.round(wholeCents(cents) / 10 / months)
      : roundedQuotient(wholeCents(cents), 10 * wholeMonths);
  return decimalText(tenths, 1);
}

/** Yuan with two decimals: 2500 → "25.00". */
export function yuanTwoDecimals(cents: number): string {
  return decimalText(wholeCents(cents), 2);
}

/** An amount of an order summary: "¥" and yuan with two decimals. */
export function summaryAmount(cents: number): string {
  return `¥${yuanTwoDecimals(cents)}`;
}
