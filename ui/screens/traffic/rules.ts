// The traffic screen's rules: the billing cycle and its texts, daily rows with their billed
// amounts, the summary and table formats, the rate text and the fitted font size.
import type { SubscriptionInfo, TrafficLogEntry } from "../../account";

export interface BillingCycle {
  /** Local midnight of the first day, in seconds. */
  startSec: number;
  /** Local midnight after the last day, in seconds (exclusive). */
  endSec: number;
  /** "3月12日 – 4月11日", with years only where needed. */
  rangeText: string;
  /** The day of the month the cycle starts on. */
  closingDayLabel: string;
  /** The date the next cycle starts, like the range's dates. */
  nextClosingLabel: string;
}

function daysInMonth(year: number, monthIndex: number): number {
  return new Date(year, monthIndex + 1, 0).getDate();
}

/** Local midnight of a day; a day past the month's end is the month's last day. */
function clampedMidnight(year: number, monthIndex: number, day: number): Date {
  const first = new Date(year, monthIndex, 1);
  return new Date(
    first.getFullYear(),
    first.getMonth(),
    Math.min(day, daysInMonth(first.getFullYear(), first.getMonth())),
  );
}

function dayBefore(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1);
}

/** "4月11日", or "2025年4月11日" with the year. */
export function cycleDate(d: Date, withYear: boolean): string {
  const text = `${d.getMonth() + 1}月${d.getDate()}日`;
  return withYear ? `${d.getFullYear()}年${text}` : text;
}

/** The start's date, " – ", the last day's date; years only where they differ from this year. */
export function rangeText(start: Date, lastDay: Date, now: Date): string {
  const year = now.getFullYear();
  const startYear = start.getFullYear() !== year;
  const lastYear = lastDay.getFullYear() !== year && lastDay.getFullYear() !== start.getFullYear();
  return `${cycleDate(start, startYear)} – ${cycleDate(lastDay, lastYear)}`;
}

/**
 * The billing cycle. With a next reset time N: from N's day one month earlier (the month's last
 * day when shorter) to N's day. Otherwise from this month's reset day (1 unless from 1 to 28),
 * or the previous month's when that is still ahead, for one month.
 */
export function billingCycle(
  subscription: Pick<SubscriptionInfo, "resetDay" | "nextResetAtMillis">,
  now: Date,
): BillingCycle {
  let start: Date;
  let end: Date;
  if (subscription.nextResetAtMillis > 0) {
    const next = new Date(subscription.nextResetAtMillis);
    end = new Date(next.getFullYear(), next.getMonth(), next.getDate());
    start = clampedMidnight(next.getFullYear(), next.getMonth() - 1, next.getDate());
  } else {
    const day =
      subscription.resetDay >= 1 && subscription.resetDay <= 28 ? Math.trunc(subscription.resetDay) : 1;
    start = new Date(now.getFullYear(), now.getMonth(), day);
    if (start.getTime() > now.getTime()) {
      start = new Date(now.getFullYear(), now.getMonth() - 1, day);
    }
    end = new Date(start.getFullYear(), start.getMonth() + 1, day);
  }
  const lastDay = dayBefore(end);
  return {
    startSec: Math.floor(start.getTime() / 1000),
    endSec: Math.floor(end.getTime() / 1000),
    rangeText: rangeText(start, lastDay, now),
    closingDayLabel: String(start.getDate()),
    nextClosingLabel: cycleDate(end, end.getFullYear() !== now.getFullYear()),
  };
}

export interface DailyRow {
  recordAtSec: number;
  /** Local "MM-DD". */
  dateLabel: string;
  uploadBytes: number;
  downloadBytes: number;
  billedBytes: number;
  rate: number;
}

export interface TrafficTotals {
  uploadBytes: number;
  downloadBytes: number;
  billedBytes: number;
}

const two = (n: number) => String(n).padStart(2, "0");

export function dayLabel(recordAtSec: number): string {
  const d = new Date(recordAtSec * 1000);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function entryRate(entry: TrafficLogEntry): number {
  return Number.isFinite(entry.serverRate) ? entry.serverRate : 1;
}

/** An entry's billed bytes: (upload + download) × rate, its whole part. */
function billed(entry: TrafficLogEntry): number {
  return Math.trunc((entry.uploadBytes + entry.downloadBytes) * entryRate(entry));
}

/** The cycle's entries as daily rows (one per `recordAtSec`, newest first) and totals. */
export function trafficRows(
  entries: readonly TrafficLogEntry[],
  cycle: Pick<BillingCycle, "startSec" | "endSec">,
): { rows: DailyRow[]; totals: TrafficTotals } {
  const kept = entries.filter((e) => e.recordAtSec >= cycle.startSec && e.recordAtSec < cycle.endSec);
  const groups = new Map<number, TrafficLogEntry[]>();
  for (const entry of kept) {
    const group = groups.get(entry.recordAtSec);
    if (group) {
      group.push(entry);
    } else {
      groups.set(entry.recordAtSec, [entry]);
    }
  }
  const rows: DailyRow[] = [...groups.entries()].map(([recordAtSec, group]) => {
    const uploadBytes = sum(group, (e) => e.uploadBytes);
    const downloadBytes = sum(group, (e) => e.downloadBytes);
    const billedBytes = sum(group, billed);
    const bytes = uploadBytes + downloadBytes;
    const first = group[0];
    return {
      recordAtSec,
      dateLabel: dayLabel(recordAtSec),
      uploadBytes,
      downloadBytes,
      billedBytes,
      rate: bytes !== 0 ? billedBytes / bytes : first ? entryRate(first) : 1,
    };
  });
  rows.sort((a, b) => b.recordAtSec - a.recordAtSec);
  return {
    rows,
    totals: {
      uploadBytes: sum(kept, (e) => e.uploadBytes),
      downloadBytes: sum(kept, (e) => e.downloadBytes),
      billedBytes: sum(kept, billed),
    },
  };
}

function sum<T>(items: readonly T[], value: (item: T) => number): number {
  return items.reduce((total, item) => total + value(item), 0);
}

const gib = 1073741824;
const mib = 1048576;

/** Summary figures: "120 GB", "1.5 GB", "512.00 MB". */
export function summaryBytes(bytes: number): string {
  const g = bytes / gib;
  if (g >= 100) {
    return `${g.toFixed(0)} GB`;
  }
  if (g >= 1) {
    return `${g.toFixed(1)} GB`;
  }
  return `${(bytes / mib).toFixed(2)} MB`;
}

/** Table cells: "12G", "1.50G", "512.00 MB". */
export function tableBytes(bytes: number): string {
  const g = bytes / gib;
  if (g >= 10) {
    return `${g.toFixed(0)}G`;
  }
  if (g >= 1) {
    return `${g.toFixed(2)}G`;
  }
  return `${(bytes / mib).toFixed(2)} MB`;
}

/** "1.0x" for a whole rate, else one decimal rounded half up: 1.25 → "1.3x". */
export function rateText(rate: number): string {
  if (Number.isInteger(rate)) {
    return `${rate}.0x`;
  }
  // toPrecision drops the binary noise of the product (1.15 × 10 = 11.499999999999998).
  const tenths = Math.floor(Number((rate * 10).toPrecision(12)) + 0.5);
  return `${(tenths / 10).toFixed(1)}x`;
}

/** Whether a rate cell is highlighted. */
export function isSpecialRate(rate: number): boolean {
  return rate !== 1;
}

/** Whether a traffic reset can be bought for the subscription. */
export function canBuyReset(
  subscription: Pick<SubscriptionInfo, "planId" | "isActive" | "resetPriceCents">,
): boolean {
  return subscription.planId > 0 && subscription.isActive && subscription.resetPriceCents > 0;
}

/** A daily row as a screen reader says it. */
export function rowLabel(row: DailyRow): string {
  return `${row.dateLabel}，上行 ${tableBytes(row.uploadBytes)}，下行 ${tableBytes(row.downloadBytes)}，倍率 ${rateText(
    row.rate,
  )}，总计 ${tableBytes(row.billedBytes)}`;
}

export const rowsPerPage = 10;

/**
 * The largest font size from `min` to `max`, to within `step`, at which `widthAt` stays within
 * `available`; `min` when even that does not fit.
 */
export function fittedFontSize(
  widthAt: (size: number) => number,
  available: number,
  { min = 14, max = 24, step = 0.25 }: { min?: number; max?: number; step?: number } = {},
): number {
  // Binary search over the sizes min, min + step, …, max.
  let low = 0;
  let high = Math.floor((max - min) / step);
  if (widthAt(min + high * step) <= available) {
    return min + high * step;
  }
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (widthAt(min + middle * step) <= available) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return min + low * step;
}
