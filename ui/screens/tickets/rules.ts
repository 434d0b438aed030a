// Rules of the support screen: ticket states, the one-open-ticket rule, times, labels,
// validation of a new ticket, error texts and the reply bar's Enter key.
import type { TicketSummary } from "../../account";

export const openLabel = "进行中";
export const closedLabel = "已完结";
export const untitledSubject = "查询";

/** A ticket is open while its status is 0. */
export function isTicketOpen(ticket: Pick<TicketSummary, "status">): boolean {
  return ticket.status === 0;
}

export function ticketStateLabel(ticket: Pick<TicketSummary, "status">): string {
  return isTicketOpen(ticket) ? openLabel : closedLabel;
}

/** "新增聊天" is offered only while no ticket is open. */
export function canStartTicket(tickets: readonly Pick<TicketSummary, "status">[]): boolean {
  return !tickets.some(isTicketOpen);
}

/** Open tickets with a staff reply to read. */
export function unreadReplyCount(tickets: readonly Pick<TicketSummary, "status" | "replyStatus">[]): number {
  return tickets.filter((t) => isTicketOpen(t) && t.replyStatus === 1).length;
}

/** The subject as shown: trimmed, or "查询" when empty. */
export function ticketSubject(ticket: Pick<TicketSummary, "subject">): string {
  return ticket.subject.trim() || untitledSubject;
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function timeOfDay(date: Date): string {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** A ticket's last reply: "今天 09:05", "昨天 21:40", "2025-01-05 09:05", or "" for 0. Local time. */
export function formatLastReply(millis: number, now: Date): string {
  if (millis <= 0) {
    return "";
  }
  const date = new Date(millis);
  if (sameDay(date, now)) {
    return `今天 ${timeOfDay(date)}`;
  }
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, yesterday)) {
    return `昨天 ${timeOfDay(date)}`;
  }
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ${timeOfDay(date)}`;
}

/** A message's time of day, or "" for 0. */
export function formatMessageTime(millis: number): string {
  return millis <= 0 ? "" : timeOfDay(new Date(millis));
}

/** The accessible label of a ticket card. */
export function ticketCardLabel(ticket: TicketSummary, now: Date): string {
  return `${ticketSubject(ticket)}，${ticketStateLabel(ticket)}，最后回复 ${formatLastReply(ticket.updatedAtMillis, now)}`;
}

export interface NewTicketErrors {
  title?: string;
  content?: string;
}

/** Both fields are required after trimming; both errors may show at once. */
export function validateNewTicket(title: string, content: string): NewTicketErrors {
  const errors: NewTicketErrors = {};
  if (title.trim() === "") {
    errors.title = "请填写标题";
  }
  if (content.trim() === "") {
    errors.content = "请填写查询内容";
  }
  return errors;
}

export const signInFirstText = "请先登录";

export interface EnterKeyEvent {
  key: string;
  shiftKey: boolean;
  repeat: boolean;
  isComposing: boolean;
  /** 229 while an input method handles the key (WebKit reports it where isComposing lags). */
  keyCode?: number;
}

/** Enter sends, unless Shift is held, the key repeats or an input method is composing. */
export function enterSends(event: EnterKeyEvent): boolean {
  return (
    event.key === "Enter" && !event.shiftKey && !event.repeat && !event.isComposing && event.keyCode !== 229
  );
}

export const replyMinHeightPx = 46;
export const replyMaxHeightPx = 106;

/** The reply input grows with its content between 46 and 106 pixels. */
export function replyInputHeight(contentHeightPx: number): number {
  return Math.min(replyMaxHeightPx, Math.max(replyMinHeightPx, Math.ceil(contentHeightPx)));
}
