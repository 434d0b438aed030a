// Money as the payment screens show it. Amounts are integer cents.

/** Yuan with one decimal, as on plan cards: 12000 → "120.0". */
export function yuanOneDecimal(cents: number): string {
  return (cents / 100).toFixed(1);
}

/** The monthly average in yuan with one decimal; "0.0" when there are no months. */
export function monthlyAverage(cents: number, months: number): string {
  if (!(months > 0)) {
    return "0.0";
  }
  return (cents / 100 / months).toFixed(1);
}

/** Yuan with two decimals: 2500 → "25.00". */
export function yuanTwoDecimals(cents: number): string {
  return (cents / 100).toFixed(2);
}

/** An amount of an order summary: "¥" and yuan with two decimals. */
export function summaryAmount(cents: number): string {
  return `¥${yuanTwoDecimals(cents)}`;
}
