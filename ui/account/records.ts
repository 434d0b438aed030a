// The records that account operations give the screens. Money is in integer cents, times in
// milliseconds since the epoch (except `recordAtSec`), traffic in bytes.

export interface AuthResult {
  /** The client token, for the subscription and app-version calls. */
  token: string;
  /** The Authorization value of account calls. */
  authData: string;
}

export interface UserInfo {
  email: string;
  balanceCents: number;
  commissionBalanceCents: number;
}

export interface SubscriptionInfo {
  planId: number;
  planName: string;
  planDescription: string;
  expireDateLabel: string;
  isActive: boolean;
  uploadBytes: number;
  downloadBytes: number;
  transferEnableBytes: number;
  resetDay: number;
  nextResetAtMillis: number;
  resetPriceCents: number;
}

export interface GuestCommConfig {
  emailWhitelistSuffix: string[];
}

export interface OfficialSite {
  product: string;
  name: string;
  url: string;
  officialUrl: string;
}

export interface AppVersion {
  version: string;
  downloadUrl: string;
}

/** A line of the service: the connection core's line record. */
export type { BoardLine } from "../core/lines/boardLine";

export interface UserNotice {
  id: number;
  title: string;
  content: string;
}

export interface TrafficLogEntry {
  uploadBytes: number;
  downloadBytes: number;
  recordAtSec: number;
  serverRate: number;
}

export interface OrderSummary {
  tradeNo: string;
  planId: number;
  period: string;
  status: number;
  createdAtMillis: number;
  planName: string;
  totalAmountCents: number;
}

export interface OrderDetail {
  tradeNo: string;
  period: string;
  planName: string;
  listPriceCents: number;
  surplusAmountCents: number;
  balanceAmountCents: number;
  discountAmountCents: number;
  totalAmountCents: number;
  status: number;
  createdAtMillis: number;
  /** The plan's monthly allowance in GB. */
  transferEnableBytes: number;
}

export interface UserPlan {
  id: number;
  name: string;
  content: string;
  /**
   * The description as the service sent it. Stripping drops the closing li, p and div tags that
   * separate the description's lines, so the lines are read from this.
   */
  contentHtml: string;
  tags: string[];
  /** Price in cents by period key ("month_price", …, "reset_price"). */
  prices: Record<string, number>;
}

export interface PaymentMethod {
  id: number;
  name: string;
  payment: string;
  icon: string;
  handlingFeeFixed: number;
  handlingFeePercent: number;
}

export interface CheckoutResult {
  /** -1 complete, 0 QR code, anything else a payment page or QR content. */
  type: number;
  data: string;
}

export interface InviteCode {
  code: string;
  status: number;
}

export interface InviteSummary {
  codes: InviteCode[];
  registeredCount: number;
  totalCommissionCents: number;
  pendingCommissionCents: number;
  commissionRatePercent: number;
  availableCommissionCents: number;
}

export interface CommissionLogItem {
  inviteeEmail: string;
  amountCents: number;
  status: number;
  createdAtMillis: number;
  typeLabel: string;
}

export interface CommissionLogPage {
  items: CommissionLogItem[];
  total: number;
}

export interface TicketSummary {
  id: number;
  subject: string;
  level: number;
  status: number;
  replyStatus: number;
  createdAtMillis: number;
  updatedAtMillis: number;
}

export interface TicketMessage {
  id: number;
  message: string;
  isMe: boolean;
  createdAtMillis: number;
}

export interface TicketDetail extends TicketSummary {
  messages: TicketMessage[];
}
