// Properties of the reading rules over any answer the service (or a broken mirror) may send:
// every reader gives a record of the promised kinds or fails with a PassportApiError, never with
// another exception, and never hands a screen NaN, Infinity or a value of the wrong kind.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { PassportApiError } from "./errors";
import { asNumber, asTime, positive, stringList, stripHtml } from "./lenient";
import * as readers from "./readers";

const NOW = Date.UTC(2026, 5, 1);

/** Values a field of an answer may hold: numbers as text, HTML, huge and odd numbers, nesting. */
const fieldValue: fc.Arbitrary<unknown> = fc.oneof(
  fc.jsonValue({ maxDepth: 2 }),
  fc.constantFrom("", " 12 ", "1e3", "-5", "NaN", "Infinity", "0x10", "<b>x</b>&amp;", "1", "0", true, 1, 0),
  fc.constantFrom(1e300, -1e300, Number.MAX_SAFE_INTEGER, 1_700_000_000, 1_700_000_000_000, -0),
);

const record: fc.Arbitrary<Record<string, unknown>> = fc.dictionary(
  fc.oneof(
    fc.constantFrom(
      "data",
      "id",
      "name",
      "rate",
      "tags",
      "is_online",
      "type",
      "auth_data",
      "token",
      "trade_no",
      "plan",
      "period",
      "status",
      "created_at",
      "updated_at",
      "expired_at",
      "u",
      "d",
      "transfer_enable",
      "next_reset_at",
      "message",
      "get_amount",
      "commission_amount",
      "total",
      "stat",
      "codes",
      "url",
      "official_url",
      "version",
      "download_url",
      "month_price",
      "reset_price",
      "content",
      "title",
    ),
    fc.string({ maxLength: 6 }),
  ),
  fc.oneof({ weight: 3, arbitrary: fieldValue }, { weight: 1, arbitrary: fc.constant(null) }),
  { maxKeys: 8 },
);

/** A whole answer: the envelope with `data` as an object, a list of records, or anything. */
const answer: fc.Arbitrary<unknown> = fc.oneof(
  fc.record({ data: fc.oneof(record, fc.array(record, { maxLength: 4 }), fieldValue) }, { requiredKeys: [] }),
  fc.tuple(record, fc.array(record, { maxLength: 4 })).map(([top, data]) => ({ ...top, data })),
  record,
  fc.jsonValue({ maxDepth: 3 }),
);

/** Every number in the value is finite, and no member is undefined. */
function wellFormed(value: unknown, path = "result"): string[] {
  if (typeof value === "number") return Number.isFinite(value) ? [] : [`${path} is ${value}`];
  if (value === undefined) return [`${path} is undefined`];
  if (Array.isArray(value)) return value.flatMap((v, i) => wellFormed(v, `${path}[${i}]`));
  if (value !== null && typeof value === "object")
    return Object.entries(value).flatMap(([k, v]) => wellFormed(v, `${path}.${k}`));
  return [];
}

const READERS: [string, (a: unknown) => unknown][] = [
  ["readAuthResult", readers.readAuthResult],
  ["readUserInfo", readers.readUserInfo],
  ["readIsAdminLoggedIn", readers.readIsAdminLoggedIn],
  ["readGuestCommConfig", readers.readGuestCommConfig],
  ["readOfficialSite", readers.readOfficialSite],
  ["readAppVersion (mac)", (a) => readers.readAppVersion(a, true)],
  ["readAppVersion (other)", (a) => readers.readAppVersion(a, false)],
  ["readSubscription", (a) => readers.readSubscription(a, NOW)],
  ["readServers", readers.readServers],
  ["readNotices", readers.readNotices],
  ["readTrafficLog", readers.readTrafficLog],
  ["readOrders", readers.readOrders],
  ["readPlans", readers.readPlans],
  ["readTradeNo", readers.readTradeNo],
  ["readOrderDetail", readers.readOrderDetail],
  ["readPaymentMethods", readers.readPaymentMethods],
  ["readCheckout", readers.readCheckout],
  ["readOrderStatus", readers.readOrderStatus],
  ["readInvite", readers.readInvite],
  ["readCommissionLogs", readers.readCommissionLogs],
  ["readTickets", readers.readTickets],
  ["readTicketDetail", readers.readTicketDetail],
];

describe("reading rules over any answer", () => {
  it.each(READERS)("%s gives a well-formed record or a PassportApiError", (_name, read) => {
    fc.assert(
      fc.property(answer, (a) => {
        let result: unknown;
        try {
          result = read(a);
        } catch (error) {
          expect(error).toBeInstanceOf(PassportApiError);
          expect((error as Error).message).not.toBe("");
          return;
        }
        expect(wellFormed(result)).toEqual([]);
      }),
      { numRuns: 300 },
    );
  });

  it("lines always have a trimmed name and type, trimmed non-empty tags and a rate above 0", () => {
    fc.assert(
      fc.property(answer, (a) => {
        for (const line of readers.readServers(a)) {
          expect(line.name).toBe(line.name.trim());
          expect(line.type).toBe(line.type.trim());
          expect(line.rate).toBeGreaterThan(0);
          for (const tag of line.tags) expect(tag === tag.trim() && tag !== "").toBe(true);
          expect(typeof line.isOnline).toBe("boolean");
        }
      }),
      { numRuns: 300 },
    );
  });

  it("commission entries all carry an amount above 0; ticket messages come oldest first", () => {
    fc.assert(
      fc.property(answer, (a) => {
        for (const item of readers.readCommissionLogs(a).items) expect(item.amountCents).toBeGreaterThan(0);
        let detail: ReturnType<typeof readers.readTicketDetail> | null = null;
        try {
          detail = readers.readTicketDetail(a);
        } catch (error) {
          expect(error).toBeInstanceOf(PassportApiError);
        }
        const times = detail?.messages.map((m) => m.createdAtMillis) ?? [];
        expect(times).toEqual([...times].sort((x, y) => x - y));
      }),
      { numRuns: 300 },
    );
  });

  it("a subscription is active exactly while its expiry lies ahead", () => {
    fc.assert(
      fc.property(record, fieldValue, (payload, expiry) => {
        const info = readers.readSubscription({ data: { ...payload, expired_at: expiry } }, NOW);
        expect(info.isActive).toBe(asTime(expiry) > NOW);
        if (asTime(expiry) <= 0) expect(info.expireDateLabel).toBe("");
        else if (asTime(expiry) < 8.64e15) expect(info.expireDateLabel).toMatch(/^\d{4,}-\d{2}-\d{2}$/);
      }),
      { numRuns: 300 },
    );
  });
});

describe("lenient values", () => {
  it("numbers are finite whatever arrives, positive ones above 0 or 0, times in milliseconds", () => {
    fc.assert(
      fc.property(fieldValue, fc.double(), (value, fallback) => {
        const safeFallback = Number.isFinite(fallback) ? fallback : 0;
        expect(Number.isFinite(asNumber(value, safeFallback))).toBe(true);
        const p = positive(value);
        expect(p === 0 || p > 0).toBe(true);
        const t = asTime(value);
        expect(Number.isFinite(t) && t >= 0).toBe(true);
      }),
      { numRuns: 500 },
    );
  });

  it("a time in seconds and the same time in milliseconds read alike", () => {
    fc.assert(
      fc.property(fc.integer({ min: 1_000_000_001, max: 4_000_000_000 }), (seconds) => {
        expect(asTime(seconds)).toBe(seconds * 1000);
        expect(asTime(seconds * 1000)).toBe(seconds * 1000);
        expect(asTime(String(seconds))).toBe(seconds * 1000);
      }),
    );
  });

  it("string lists hold only trimmed non-empty texts, and stripped HTML holds no tag", () => {
    fc.assert(
      fc.property(fieldValue, fc.string(), (value, text) => {
        for (const item of stringList(value)) expect(item !== "" && item === item.trim()).toBe(true);
        expect(stripHtml(`<p>${text}</p>`)).not.toMatch(/<\/?p>/);
      }),
      { numRuns: 500 },
    );
  });
});
