import type { TrafficLogEntry } from "../../account";
import {
  billingCycle,
  canBuyReset,
  dayLabel,
  fittedFontSize,
  isSpecialRate,
  rangeText,
  rateText,
  rowLabel,
  summaryBytes,
  tableBytes,
  trafficRows,
} from "./rules";

const sec = (d: Date) => Math.floor(d.getTime() / 1000);
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);

describe("billing cycle from the next reset time", () => {
  it.each([
    ["31 March of a common year starts on 28 February", 2025, 28],
    ["31 March of a leap year starts on 29 February", 2024, 29],
  ])("%s", (_name, year, febDay) => {
    const now = local(year, 3, 20, 9);
    const cycle = billingCycle({ resetDay: 0, nextResetAtMillis: local(year, 3, 31, 15, 30).getTime() }, now);
    expect(cycle.startSec).toBe(sec(local(year, 2, febDay)));
    expect(cycle.endSec).toBe(sec(local(year, 3, 31)));
    expect(cycle.rangeText).toBe(`2月${febDay}日 – 3月30日`);
    expect(cycle.closingDayLabel).toBe(String(febDay));
    expect(cycle.nextClosingLabel).toBe("3月31日");
  });

  it("crosses the year with the year on the later date only", () => {
    const cycle = billingCycle(
      { resetDay: 12, nextResetAtMillis: local(2026, 1, 5, 8).getTime() },
      local(2025, 12, 20),
    );
    expect(cycle.startSec).toBe(sec(local(2025, 12, 5)));
    expect(cycle.rangeText).toBe("12月5日 – 2026年1月4日");
    expect(cycle.nextClosingLabel).toBe("2026年1月5日");
  });
});

describe("billing cycle from the reset day", () => {
  it.each([
    [
      "reset day 15 on the 10th starts on the 15th of the previous month",
      15,
      local(2025, 6, 10, 12),
      local(2025, 5, 15),
      local(2025, 6, 15),
      "5月15日 – 6月14日",
      "15",
      "6月15日",
    ],
    [
      "reset day 15 on the 20th starts this month",
      15,
      local(2025, 6, 20),
      local(2025, 6, 15),
      local(2025, 7, 15),
      "6月15日 – 7月14日",
      "15",
      "7月15日",
    ],
    [
      "reset day 15 at its own midnight starts that day",
      15,
      local(2025, 6, 15),
      local(2025, 6, 15),
      local(2025, 7, 15),
      "6月15日 – 7月14日",
      "15",
      "7月15日",
    ],
    [
      "reset day 31 counts as 1",
      31,
      local(2025, 4, 30, 23),
      local(2025, 4, 1),
      local(2025, 5, 1),
      "4月1日 – 4月30日",
      "1",
      "5月1日",
    ],
    [
      "reset day 0 counts as 1",
      0,
      local(2025, 2, 1, 0, 1),
      local(2025, 2, 1),
      local(2025, 3, 1),
      "2月1日 – 2月28日",
      "1",
      "3月1日",
    ],
    [
      "reset day 28 is kept",
      28,
      local(2025, 3, 1),
      local(2025, 2, 28),
      local(2025, 3, 28),
      "2月28日 – 3月27日",
      "28",
      "3月28日",
    ],
    [
      "January reaches back into the previous year",
      15,
      local(2025, 1, 10),
      local(2024, 12, 15),
      local(2025, 1, 15),
      "2024年12月15日 – 1月14日",
      "15",
      "1月15日",
    ],
  ])("%s", (_name, resetDay, now, start, end, range, closing, next) => {
    const cycle = billingCycle({ resetDay, nextResetAtMillis: 0 }, now);
    expect(cycle.startSec).toBe(sec(start));
    expect(cycle.endSec).toBe(sec(end));
    expect(cycle.rangeText).toBe(range);
    expect(cycle.closingDayLabel).toBe(closing);
    expect(cycle.nextClosingLabel).toBe(next);
  });
});

describe("range text years", () => {
  it.each([
    [local(2025, 3, 1), local(2025, 3, 31), local(2025, 3, 5), "3月1日 – 3月31日"],
    [local(2024, 12, 15), local(2025, 1, 14), local(2025, 1, 5), "2024年12月15日 – 1月14日"],
    [local(2025, 12, 15), local(2026, 1, 14), local(2025, 12, 20), "12月15日 – 2026年1月14日"],
    // Both in another year, the same one: the year once.
    [local(2023, 4, 10), local(2023, 5, 9), local(2025, 1, 1), "2023年4月10日 – 5月9日"],
  ])("%s to %s seen in %s", (start, last, now, text) => {
    expect(rangeText(start, last, now)).toBe(text);
  });
});

describe("daily rows and totals", () => {
  const cycle = { startSec: 1000, endSec: 5000 };
  const entry = (recordAtSec: number, u: number, d: number, rate: number): TrafficLogEntry => ({
    uploadBytes: u,
    downloadBytes: d,
    recordAtSec,
    serverRate: rate,
  });

  it("keeps the cycle's entries, one row per time, newest first", () => {
    const { rows } = trafficRows(
      [
        entry(999, 1, 1, 1),
        entry(1000, 10, 20, 1),
        entry(3000, 5, 5, 1),
        entry(4999, 1, 2, 1),
        entry(5000, 9, 9, 1),
      ],
      cycle,
    );
    expect(rows.map((r) => r.recordAtSec)).toEqual([4999, 3000, 1000]);
  });

  it("sums a group and gives it the weighted rate", () => {
    const { rows, totals } = trafficRows([entry(2000, 100, 300, 1), entry(2000, 50, 150, 2)], cycle);
    expect(rows).toEqual([
      expect.objectContaining({ uploadBytes: 150, downloadBytes: 450, billedBytes: 800, rate: 800 / 600 }),
    ]);
    expect(rateText(rows[0]!.rate)).toBe("1.3x");
    expect(totals).toEqual({ uploadBytes: 150, downloadBytes: 450, billedBytes: 800 });
  });

  it("truncates each entry's billed bytes before summing", () => {
    // 3 × 1.5 = 4.5 → 4 twice: 8, where the sum first would give 9.
    const { rows, totals } = trafficRows([entry(2000, 1, 2, 1.5), entry(2000, 2, 1, 1.5)], cycle);
    expect(rows[0]?.billedBytes).toBe(8);
    expect(totals.billedBytes).toBe(8);
  });

  it("gives a row without bytes the first entry's rate", () => {
    const { rows } = trafficRows([entry(2000, 0, 0, 2.5), entry(2000, 0, 0, 1)], cycle);
    expect(rows[0]).toMatchObject({ billedBytes: 0, rate: 2.5 });
  });

  it("labels rows by local month and day", () => {
    expect(dayLabel(sec(local(2025, 3, 7, 13)))).toBe("03-07");
    expect(dayLabel(sec(local(2025, 12, 25)))).toBe("12-25");
  });

  it("says a row's figures in its label", () => {
    const row = {
      recordAtSec: 0,
      dateLabel: "03-07",
      uploadBytes: 1.5 * 2 ** 30,
      downloadBytes: 512 * 2 ** 20,
      billedBytes: 12 * 2 ** 30,
      rate: 1.25,
    };
    expect(rowLabel(row)).toBe("03-07，上行 1.50G，下行 512.00 MB，倍率 1.3x，总计 12G");
  });
});

describe("formats", () => {
  const G = 2 ** 30;
  const M = 2 ** 20;
  it.each([
    [1.5 * G, "1.5 GB", "1.50G"],
    [12 * G, "12.0 GB", "12G"],
    [512 * M, "512.00 MB", "512.00 MB"],
    [120 * G, "120 GB", "120G"],
    [9.999 * G, "10.0 GB", "10.00G"],
    [0, "0.00 MB", "0.00 MB"],
  ])("%i bytes", (bytes, summary, table) => {
    expect(summaryBytes(bytes)).toBe(summary);
    expect(tableBytes(bytes)).toBe(table);
  });

  it.each([
    [1, "1.0x"],
    [2, "2.0x"],
    [1.25, "1.3x"],
    [1.15, "1.2x"],
    [1.35, "1.4x"],
    [1.5, "1.5x"],
    [0.5, "0.5x"],
    [1.04, "1.0x"],
    [0.05, "0.1x"],
  ])("rate %f is %s", (rate, text) => {
    expect(rateText(rate)).toBe(text);
  });

  it("highlights rates other than 1", () => {
    expect([1, 1.5, 0.5].map(isSpecialRate)).toEqual([false, true, true]);
  });
});

describe("reset purchase", () => {
  it.each([
    [{ planId: 2, isActive: true, resetPriceCents: 1500 }, true],
    [{ planId: 0, isActive: true, resetPriceCents: 1500 }, false],
    [{ planId: 2, isActive: false, resetPriceCents: 1500 }, false],
    [{ planId: 2, isActive: true, resetPriceCents: 0 }, false],
  ])("%o", (subscription, can) => {
    expect(canBuyReset(subscription)).toBe(can);
  });
});

describe("fitted font size", () => {
  // A text 10 px wide per pixel of font size.
  const width = (size: number) => size * 10;
  it.each([
    [300, 24],
    [240, 24],
    [200, 20],
    [187.4, 18.5],
    [141, 14],
    [100, 14],
  ])("in %f px: %f", (available, size) => {
    const fitted = fittedFontSize(width, available);
    expect(fitted).toBe(size);
  });
  it("finds the largest fitting size to within a quarter pixel", () => {
    const fitted = fittedFontSize(width, 187.4);
    expect(width(fitted)).toBeLessThanOrEqual(187.4);
    expect(width(fitted + 0.25)).toBeGreaterThan(187.4);
  });
});
