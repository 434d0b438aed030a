// Rules of the invitations screen: the code to show, money and time formats, masked e-mail
// addresses, commission log labels, paging and the transfer amount.
import type { CommissionLogItem, InviteCode } from "../../account";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";
import { cnyText } from "../profile/rules";

export const logPageSize = 10;

/** The first non-blank code with status 0, else the first non-blank code, else "". */
export function chooseInviteCode(codes: readonly InviteCode[]): string {
  const usable = codes.filter((c) => c.code.trim() !== "");
  return (usable.find((c) => c.status === 0) ?? usable[0])?.code.trim() ?? "";
}

/** A log amount: "+CN¥ 15.00". */
export function logAmountText(cents: number): string {
  return `+${cnyText(cents)}`;
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** "2025-03-01 09:05" in local time, or "—" for 0 and below. */
export function logTimeText(millis: number): string {
  if (millis <= 0) {
    return "—";
  }
  const d = new Date(millis);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** "a***@example.com"; a one-character local part stays; no "@" or a leading "@" shows as it is. */
export function maskEmail(address: string): string {
  const email = address.trim();
  if (email === "") {
    return "—";
  }
  const at = email.indexOf("@");
  if (at <= 0) {
    return email;
  }
  const local = Array.from(email.slice(0, at));
  const shown = local.length === 1 ? local[0] : `${local[0]}***`;
  return `${shown}${email.slice(at)}`;
}

export function commissionStateLabel(item: Pick<CommissionLogItem, "status">): string {
  return item.status === 1 ? "已入账" : "确认中";
}

/** The time, " · " and the type label, or "首单佣金" without one. */
export function commissionSubtitle(item: Pick<CommissionLogItem, "createdAtMillis" | "typeLabel">): string {
  return `${logTimeText(item.createdAtMillis)} · ${item.typeLabel.trim() || "首单佣金"}`;
}

export function commissionEntryLabel(item: CommissionLogItem): string {
  return [
    commissionStateLabel(item),
    maskEmail(item.inviteeEmail),
    commissionSubtitle(item),
    logAmountText(item.amountCents),
  ].join("，");
}

/** More entries exist while fewer than the total are loaded. */
export function hasMoreEntries(loaded: number, total: number): boolean {
  return loaded < total;
}

/**
 * The amount field as typed: digits and the first "." stay, with at most two digits after it;
 * everything else is dropped (a second "." too, so the digits after it extend the first one's).
 */
export function cleanAmountInput(text: string): string {
  let out = "";
  let seenPoint = false;
  let decimals = 0;
  for (const ch of text) {
    if (ch >= "0" && ch <= "9") {
      if (seenPoint) {
        if (decimals >= 2) {
          continue;
        }
        decimals += 1;
      }
      out += ch;
    } else if (ch === "." && !seenPoint) {
      seenPoint = true;
      out += ch;
    }
  }
  return out;
}

/** The amount in cents, or 0 when the text is not a finite number above 0 worth at least 1 cent. */
export function amountCents(text: string): number {
  const trimmed = text.trim();
  const value = Number(trimmed);
  if (trimmed === "" || !Number.isFinite(value) || value <= 0) {
    return 0;
  }
  const cents = Math.round(value * 100);
  return cents > 0 ? cents : 0;
}

/** A transfer may start for 1 cent up to the balance, while none runs. */
export function canTransfer(cents: number, balanceCents: number, transferring: boolean): boolean {
  return !transferring && cents >= 1 && cents <= balanceCents;
}

export interface FigureCell {
  value: string;
  unit: string;
  label: string;
}

export interface InviteFigures {
  registeredCount: number;
  commissionRatePercent: number;
  pendingCommissionCents: number;
  totalCommissionCents: number;
}

/** The four cells of "推广业绩". */
export function figureCells(f: InviteFigures): FigureCell[] {
  return [
    { value: String(f.registeredCount), unit: "人", label: "已注册用户数" },
    { value: String(f.commissionRatePercent), unit: "%", label: "佣金比例" },
    { value: yuanTwoDecimals(f.pendingCommissionCents), unit: "元", label: "确认中的佣金" },
    { value: yuanTwoDecimals(f.totalCommissionCents), unit: "元", label: "累计获得佣金" },
  ];
}

export function figureCellLabel(cell: FigureCell): string {
  return `${cell.label} ${cell.value}${cell.unit}`;
}
