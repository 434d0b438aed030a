import type { TicketSummary } from "../../account";
import {
  canStartTicket,
  enterSends,
  formatLastReply,
  formatMessageTime,
  replyInputHeight,
  ticketCardLabel,
  ticketStateLabel,
  ticketSubject,
  unreadReplyCount,
  validateNewTicket,
} from "./rules";

function ticket(over: Partial<TicketSummary>): TicketSummary {
  return {
    id: 1,
    subject: "线路慢",
    level: 1,
    status: 0,
    replyStatus: 0,
    createdAtMillis: 0,
    updatedAtMillis: 0,
    ...over,
  };
}

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();

describe("ticket times", () => {
  const now = new Date(2025, 2, 1, 14, 30); // 1 March 2025, 14:30 local time

  it.each([
    ["today", local(2025, 3, 1, 9, 5), "今天 09:05"],
    ["today at midnight", local(2025, 3, 1, 0, 0), "今天 00:00"],
    ["yesterday across a month end", local(2025, 2, 28, 23, 59), "昨天 23:59"],
    ["two days ago", local(2025, 2, 27, 8, 1), "2025-02-27 08:01"],
    ["later today", local(2025, 3, 1, 23, 0), "今天 23:00"],
    ["another year", local(2024, 12, 31, 7, 3), "2024-12-31 07:03"],
    ["no time", 0, ""],
  ])("last reply %s", (_name, millis, text) => {
    expect(formatLastReply(millis, now)).toBe(text);
  });

  it("yesterday across a year end", () => {
    expect(formatLastReply(local(2024, 12, 31, 18, 0), new Date(2025, 0, 1, 8, 0))).toBe("昨天 18:00");
  });

  it.each([
    [local(2025, 3, 1, 9, 5), "09:05"],
    [local(2024, 1, 2, 21, 40), "21:40"],
    [0, ""],
  ])("message time %s", (millis, text) => {
    expect(formatMessageTime(millis)).toBe(text);
  });
});

describe("ticket states and labels", () => {
  it.each([
    [0, "进行中"],
    [1, "已完结"],
    [2, "已完结"],
  ])("status %s reads %s", (status, label) => {
    expect(ticketStateLabel({ status })).toBe(label);
  });

  it.each([
    ["  发票 ", "发票"],
    ["   ", "查询"],
    ["", "查询"],
  ])("subject %j shows %j", (subject, shown) => {
    expect(ticketSubject({ subject })).toBe(shown);
  });

  it("labels a card with subject, state and last reply", () => {
    const now = new Date(2025, 2, 1, 12, 0);
    expect(ticketCardLabel(ticket({ subject: "", updatedAtMillis: local(2025, 3, 1, 9, 5) }), now)).toBe(
      "查询，进行中，最后回复 今天 09:05",
    );
  });

  it.each([
    ["no tickets", [], true],
    ["only closed ones", [ticket({ status: 1 }), ticket({ status: 2 })], true],
    ["an open one among closed", [ticket({ status: 1 }), ticket({ status: 0 })], false],
  ])("a new ticket can be started with %s", (_name, list, allowed) => {
    expect(canStartTicket(list)).toBe(allowed);
  });

  it("counts open tickets with a staff reply to read", () => {
    const list = [
      ticket({ status: 0, replyStatus: 1 }),
      ticket({ status: 1, replyStatus: 1 }),
      ticket({ status: 0, replyStatus: 0 }),
      ticket({ status: 0, replyStatus: 1 }),
    ];
    expect(unreadReplyCount(list)).toBe(2);
  });
});

describe("new ticket validation", () => {
  it.each([
    ["标题", "内容", {}],
    ["  ", "内容", { title: "请填写标题" }],
    ["标题", " \n ", { content: "请填写查询内容" }],
    ["", "", { title: "请填写标题", content: "请填写查询内容" }],
  ])("%j / %j", (title, content, errors) => {
    expect(validateNewTicket(title, content)).toEqual(errors);
  });
});

describe("reply bar", () => {
  const enter = { key: "Enter", shiftKey: false, repeat: false, isComposing: false };
  it.each([
    ["Enter", enter, true],
    ["Shift+Enter", { ...enter, shiftKey: true }, false],
    ["a repeating Enter", { ...enter, repeat: true }, false],
    ["Enter while composing", { ...enter, isComposing: true }, false],
    ["Enter handled by an input method", { ...enter, keyCode: 229 }, false],
    ["another key", { ...enter, key: "a" }, false],
  ])("%s sends: %s", (_name, event, sends) => {
    expect(enterSends(event)).toBe(sends);
  });

  it.each([
    [10, 46],
    [46, 46],
    [70.2, 71],
    [106, 106],
    [400, 106],
  ])("content of %s px gives a %s px input", (content, height) => {
    expect(replyInputHeight(content)).toBe(height);
  });
});
