import type { CommissionLogItem } from "../../account";
import {
  amountCents,
  canTransfer,
  chooseInviteCode,
  cleanAmountInput,
  commissionEntryLabel,
  commissionSubtitle,
  figureCellLabel,
  figureCells,
  hasMoreEntries,
  logTimeText,
  maskEmail,
} from "./rules";

describe("invitation code choice", () => {
  it.each([
    [
      "status 1 then 0 takes the second",
      [
        { code: "A1", status: 1 },
        { code: "B2", status: 0 },
      ],
      "B2",
    ],
    [
      "no status 0 takes the first non-blank",
      [
        { code: " ", status: 0 },
        { code: "C3", status: 1 },
      ],
      "C3",
    ],
    [
      "a blank code with status 0 is passed over",
      [
        { code: "", status: 0 },
        { code: "D4", status: 0 },
      ],
      "D4",
    ],
    ["nothing usable", [{ code: "  ", status: 0 }], ""],
    ["no codes", [], ""],
  ])("%s", (_name, codes, chosen) => {
    expect(chooseInviteCode(codes)).toBe(chosen);
  });
});

describe("masked e-mail", () => {
  it.each([
    ["friend1@orvyn.test", "f***@orvyn.test"],
    ["ab@x.cn", "a***@x.cn"],
    ["a@x.cn", "a@x.cn"],
    ["  张三@例子.中国 ", "张***@例子.中国"],
    ["no-at-sign", "no-at-sign"],
    ["@orvyn.test", "@orvyn.test"],
    ["   ", "—"],
    ["", "—"],
  ])("%j shows %j", (address, shown) => {
    expect(maskEmail(address)).toBe(shown);
  });
});

describe("commission log", () => {
  const item = (over: Partial<CommissionLogItem>): CommissionLogItem => ({
    inviteeEmail: "friend1@orvyn.test",
    amountCents: 1500,
    status: 1,
    createdAtMillis: new Date(2025, 2, 1, 9, 5).getTime(),
    typeLabel: "续费",
    ...over,
  });

  it.each([
    [new Date(2025, 0, 2, 3, 4).getTime(), "2025-01-02 03:04"],
    [0, "—"],
    [-5, "—"],
  ])("time %s shows %s", (millis, text) => {
    expect(logTimeText(millis)).toBe(text);
  });

  it("falls back to the first-order label", () => {
    expect(commissionSubtitle(item({ typeLabel: " " }))).toBe("2025-03-01 09:05 · 首单佣金");
  });

  it.each([
    [1, "已入账，f***@orvyn.test，2025-03-01 09:05 · 续费，+CN¥ 15.00"],
    [0, "确认中，f***@orvyn.test，2025-03-01 09:05 · 续费，+CN¥ 15.00"],
    [2, "确认中，f***@orvyn.test，2025-03-01 09:05 · 续费，+CN¥ 15.00"],
  ])("status %s gives the label %s", (status, label) => {
    expect(commissionEntryLabel(item({ status }))).toBe(label);
  });

  it.each([
    [10, 23, true],
    [20, 23, true],
    [23, 23, false],
    [0, 0, false],
  ])("%s loaded of %s: more %s", (loaded, total, more) => {
    expect(hasMoreEntries(loaded, total)).toBe(more);
  });

  it("labels the figures", () => {
    const cells = figureCells({
      registeredCount: 3,
      commissionRatePercent: 20,
      pendingCommissionCents: 500,
      totalCommissionCents: 4500,
    });
    expect(cells.map(figureCellLabel)).toEqual([
      "已注册用户数 3人",
      "佣金比例 20%",
      "确认中的佣金 5.00元",
      "累计获得佣金 45.00元",
    ]);
  });
});

describe("transfer amount", () => {
  it.each([
    ["12.345", "12.34"],
    ["1.2.34", "1.23"],
    ["1..5", "1.5"],
    ["a1b2", "12"],
    ["-3", "3"],
    ["１２", ""],
    [".5", ".5"],
    ["5.", "5."],
    ["1e5", "15"],
    ["", ""],
  ])("%j is cleaned to %j", (typed, cleaned) => {
    expect(cleanAmountInput(typed)).toBe(cleaned);
  });

  it.each([
    ["5.01", 501],
    ["0.1", 10],
    ["0.29", 29],
    ["19.99", 1999],
    [".5", 50],
    ["5.", 500],
    ["0.00", 0],
    ["0", 0],
    ["", 0],
    [" ", 0],
    [".", 0],
    ["0.004", 0],
  ])("%j is %s cents", (text, cents) => {
    expect(amountCents(text)).toBe(cents);
  });

  it.each([
    [501, 500, false, false],
    [500, 500, false, true],
    [1, 500, false, true],
    [0, 500, false, false],
    [100, 500, true, false],
    [1, 0, false, false],
  ])("%s cents of a %s cent balance (transferring %s) can go: %s", (cents, balance, busy, ok) => {
    expect(canTransfer(cents, balance, busy)).toBe(ok);
  });
});
