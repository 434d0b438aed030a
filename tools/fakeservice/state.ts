// The fake service's in-memory state, seeded from a fixture: accounts and their sessions,
// orders with their status changes, tickets, invitations and the issued e-mail codes.

import { randomBytes } from "node:crypto";
import { resolveTimes, str, type Fixture, type FixtureUser, type Json, type Row } from "./fixture";

export interface Account extends FixtureUser {
  auth_data: string;
  is_admin: boolean;
  balance: number;
  commission_balance: number;
  plan_id: number;
  expired_at: number | null;
  orders: Row[];
  tickets: Row[];
  invite_codes: Row[];
  commission_logs: Row[];
  traffic_log: Row[];
  invite_stat: Row;
}

/** A refusal with the text the service shows; routes turn it into their error answer. */
export class ServiceRefusal extends Error {
  constructor(
    message: string,
    readonly status = 400,
  ) {
    super(message);
  }
}

export const periodKeys = [
  "month_price",
  "quarter_price",
  "half_year_price",
  "year_price",
  "two_year_price",
  "three_year_price",
  "reset_price",
] as const;

const periodDays: Record<string, number> = {
  month_price: 30,
  quarter_price: 90,
  half_year_price: 180,
  year_price: 365,
  two_year_price: 730,
  three_year_price: 1095,
};

function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

function num(value: Json | undefined, fallback = 0): number {
  const n = typeof value === "string" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : fallback;
}

export class ServiceState {
  readonly fixture: Fixture;
  accounts: Account[] = [];
  plans: Row[] = [];
  servers: Row[] = [];
  paymentMethods: Row[] = [];
  notices: Row[] = [];
  /** Codes issued by sendEmailVerify, by address. */
  issuedCodes = new Map<string, string>();
  /** Status checks since checkout, by trade number. */
  private paying = new Map<string, number>();
  private sessions = new Map<string, Account>();
  private nextId = 1000;

  constructor(fixture: Fixture) {
    this.fixture = fixture;
    this.reset();
  }

  /** Back to the fixture's content; sessions and issued codes are forgotten. */
  reset(): void {
    const seeded = resolveTimes(
      JSON.parse(JSON.stringify(this.fixture)) as Json,
      nowSeconds(),
    ) as unknown as Fixture;
    this.accounts = seeded.users.map((user) => this.toAccount(user));
    this.plans = seeded.plans;
    this.servers = seeded.servers;
    this.paymentMethods = seeded.payment_methods;
    this.notices = seeded.notices;
    this.issuedCodes.clear();
    this.paying.clear();
    this.sessions.clear();
    for (const account of this.accounts) {
      if (account.auth_data !== "") {
        this.sessions.set(account.auth_data, account);
      }
    }
  }

  private toAccount(user: FixtureUser): Account {
    const row = user as Row;
    const list = (key: string): Row[] => (Array.isArray(row[key]) ? (row[key] as Row[]) : []);
    return {
      ...user,
      auth_data: typeof row.auth_data === "string" ? row.auth_data : "",
      is_admin: row.is_admin === true || row.is_admin === 1,
      balance: num(row.balance),
      commission_balance: num(row.commission_balance),
      plan_id: num(row.plan_id),
      expired_at: typeof row.expired_at === "number" ? row.expired_at : null,
      orders: list("orders"),
      tickets: list("tickets"),
      invite_codes: list("invite_codes"),
      commission_logs: list("commission_logs"),
      traffic_log: list("traffic_log"),
      invite_stat: (row.invite_stat as Row | undefined) ?? {},
    };
  }

  private newId(): number {
    this.nextId += 1;
    return this.nextId;
  }

  // ---- accounts and sessions ----

  account(email: string): Account | undefined {
    const wanted = email.trim().toLowerCase();
    return this.accounts.find((a) => a.email.toLowerCase() === wanted);
  }

  accountByToken(token: string): Account | undefined {
    return token === "" ? undefined : this.accounts.find((a) => a.token === token);
  }

  /** The account of an Authorization header value, if it is a live session. */
  session(authorization: string | undefined): Account | undefined {
    return authorization ? this.sessions.get(authorization) : undefined;
  }

  private openSession(account: Account): string {
    const authData = `Bearer ${randomBytes(24).toString("hex")}`;
    this.sessions.set(authData, account);
    return authData;
  }

  login(email: string, password: string): { token: string; auth_data: string; is_admin: number } {
    const account = this.account(email);
    if (!account || account.password !== password) {
      throw new ServiceRefusal("邮箱或密码错误");
    }
    return { token: account.token, auth_data: this.openSession(account), is_admin: account.is_admin ? 1 : 0 };
  }

  issueEmailCode(email: string): string {
    const address = email.trim().toLowerCase();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(address)) {
      throw new ServiceRefusal("邮箱格式不正确");
    }
    const code = this.fixture.site.email_codes?.[address] ?? this.fixture.site.email_code;
    this.issuedCodes.set(address, code);
    return code;
  }

  register(email: string, password: string, emailCode: string, inviteCode: string | undefined) {
    const address = email.trim().toLowerCase();
    if (this.account(address)) {
      throw new ServiceRefusal("邮箱已在系统中存在");
    }
    if (password.length < 8) {
      throw new ServiceRefusal("密码必须大于8个字符");
    }
    const issued = this.issuedCodes.get(address);
    if (issued === undefined || issued !== emailCode.trim()) {
      throw new ServiceRefusal("邮箱验证码有误");
    }
    let inviter: Account | undefined;
    if (inviteCode !== undefined) {
      inviter = this.accounts.find((a) => a.invite_codes.some((c) => c.code === inviteCode));
      if (!inviter) {
        throw new ServiceRefusal("邀请码无效");
      }
      inviter.invite_stat.register_count = num(inviter.invite_stat.register_count) + 1;
    }
    this.issuedCodes.delete(address);
    const account = this.toAccount({
      id: this.newId(),
      email: address,
      password,
      token: randomBytes(16).toString("hex"),
      invite_user_id: inviter?.id ?? null,
    });
    this.accounts.push(account);
    return { token: account.token, auth_data: this.openSession(account), is_admin: 0 };
  }

  changePassword(account: Account, oldPassword: string, newPassword: string): void {
    if (account.password !== oldPassword) {
      throw new ServiceRefusal("旧密码有误");
    }
    if (newPassword.length < 8) {
      throw new ServiceRefusal("密码必须大于8个字符", 422);
    }
    account.password = newPassword;
    for (const [key, owner] of this.sessions) {
      if (owner === account) {
        this.sessions.delete(key);
      }
    }
  }

  // ---- plans and orders ----

  plan(id: number): Row | undefined {
    return this.plans.find((p) => num(p.id) === id);
  }

  order(account: Account, tradeNo: string): Row {
    const order = account.orders.find((o) => o.trade_no === tradeNo);
    if (!order) {
      throw new ServiceRefusal("订单不存在");
    }
    return order;
  }

  /** Every order of any account with that trade number (admin use). */
  findOrder(tradeNo: string): { account: Account; order: Row } | undefined {
    for (const account of this.accounts) {
      const order = account.orders.find((o) => o.trade_no === tradeNo);
      if (order) {
        return { account, order };
      }
    }
    return undefined;
  }

  createOrder(account: Account, planId: number, period: string): string {
    if (account.orders.some((o) => num(o.status) === 0 || num(o.status) === 1)) {
      throw new ServiceRefusal("您有未付款或开通中的订单，请稍后再试或将其取消");
    }
    const plan = this.plan(planId);
    if (!plan) {
      throw new ServiceRefusal("该订阅不存在");
    }
    if (!(periodKeys as readonly string[]).includes(period)) {
      throw new ServiceRefusal("订阅周期无效");
    }
    const price = num(plan[period], 0);
    if (price <= 0) {
      throw new ServiceRefusal("该订阅周期无法进行购买");
    }
    if (period === "reset_price" && account.plan_id !== planId) {
      throw new ServiceRefusal("该订阅当前不支持重置流量");
    }
    const balanceUsed = Math.min(account.balance, price);
    account.balance -= balanceUsed;
    const created = nowSeconds();
    const tradeNo = `${created}${String(this.newId()).padStart(6, "0")}`;
    account.orders.push({
      trade_no: tradeNo,
      plan_id: planId,
      period,
      status: 0,
      total_amount: price - balanceUsed,
      balance_amount: balanceUsed,
      surplus_amount: 0,
      discount_amount: 0,
      created_at: created,
      updated_at: created,
    });
    return tradeNo;
  }

  cancelOrder(account: Account, tradeNo: string): void {
    const order = this.order(account, tradeNo);
    if (num(order.status) !== 0) {
      throw new ServiceRefusal("只可以取消待支付订单");
    }
    order.status = 2;
    order.updated_at = nowSeconds();
    account.balance += num(order.balance_amount);
    this.paying.delete(tradeNo);
  }

  /** Checkout: -1 completes at once (nothing to pay), otherwise payment starts. */
  checkout(
    account: Account,
    tradeNo: string,
    methodId: number,
    serviceOrigin: string,
  ): { type: number; data: Json } {
    const order = this.order(account, tradeNo);
    if (num(order.status) !== 0) {
      throw new ServiceRefusal("订单已支付或已取消");
    }
    if (num(order.total_amount) <= 0) {
      this.completeOrder(account, order);
      return { type: -1, data: true };
    }
    const method = this.paymentMethods.find((m) => num(m.id) === methodId);
    if (!method) {
      throw new ServiceRefusal("支付方式不可用");
    }
    const checkout = (method.checkout as Row | undefined) ?? { type: 0, data: "" };
    this.paying.set(tradeNo, 0);
    const data = str(checkout.data).replaceAll("{trade_no}", tradeNo).replaceAll("{service}", serviceOrigin);
    return { type: num(checkout.type), data };
  }

  /** The order's status; a paying order completes after the fixture's number of checks. */
  checkOrder(account: Account, tradeNo: string): number {
    const order = this.order(account, tradeNo);
    const checks = this.paying.get(tradeNo);
    if (checks !== undefined && num(order.status) === 0) {
      const after = this.fixture.site.pay_confirm_after_checks;
      this.paying.set(tradeNo, checks + 1);
      if (after > 0 && checks + 1 >= after) {
        this.completeOrder(account, order);
      }
    }
    return num(order.status);
  }

  /** Pays an order: the plan is applied, or the traffic reset for a reset order. */
  completeOrder(account: Account, order: Row): void {
    order.status = 3;
    order.updated_at = nowSeconds();
    this.paying.delete(str(order.trade_no));
    const period = str(order.period);
    if (period === "reset_price") {
      account.u = 0;
      account.d = 0;
      return;
    }
    const days = periodDays[period] ?? 30;
    const base =
      account.plan_id === num(order.plan_id) ? Math.max(account.expired_at ?? 0, nowSeconds()) : nowSeconds();
    account.plan_id = num(order.plan_id);
    account.expired_at = base + days * 86400;
    const plan = this.plan(account.plan_id);
    account.transfer_enable = num(plan?.transfer_enable) * 1024 ** 3;
  }

  /** Sets an order's status directly (admin); status 3 applies the order as a payment would. */
  setOrderStatus(tradeNo: string, status: number): void {
    const found = this.findOrder(tradeNo);
    if (!found) {
      throw new ServiceRefusal("订单不存在", 404);
    }
    if (status === 3) {
      this.completeOrder(found.account, found.order);
    } else {
      found.order.status = status;
      found.order.updated_at = nowSeconds();
    }
  }

  // ---- invitations ----

  createInviteCode(account: Account): void {
    if (account.invite_codes.filter((c) => num(c.status) === 0).length >= 5) {
      throw new ServiceRefusal("已达到创建数量上限");
    }
    account.invite_codes.push({
      id: this.newId(),
      code: randomBytes(4).toString("hex").toUpperCase(),
      status: 0,
      pv: 0,
      created_at: nowSeconds(),
    });
  }

  transferCommission(account: Account, amount: number): void {
    if (!Number.isInteger(amount) || amount <= 0) {
      throw new ServiceRefusal("划转金额无效", 422);
    }
    if (amount > account.commission_balance) {
      throw new ServiceRefusal("推广佣金余额不足");
    }
    account.commission_balance -= amount;
    account.balance += amount;
  }

  // ---- tickets ----

  ticket(account: Account, id: number): Row {
    const ticket = account.tickets.find((t) => num(t.id) === id);
    if (!ticket) {
      throw new ServiceRefusal("工单不存在");
    }
    return ticket;
  }

  /** Any account's ticket (admin). */
  findTicket(id: number): Row | undefined {
    for (const account of this.accounts) {
      const ticket = account.tickets.find((t) => num(t.id) === id);
      if (ticket) {
        return ticket;
      }
    }
    return undefined;
  }

  createTicket(account: Account, subject: string, message: string, level: number): void {
    if (subject.trim() === "" || message.trim() === "") {
      throw new ServiceRefusal("主题和内容不能为空", 422);
    }
    if (account.tickets.some((t) => num(t.status) === 0)) {
      throw new ServiceRefusal("存在未关闭的工单");
    }
    const created = nowSeconds();
    account.tickets.push({
      id: this.newId(),
      subject,
      level,
      status: 0,
      reply_status: 0,
      created_at: created,
      updated_at: created,
      message: [{ id: this.newId(), is_me: true, message, created_at: created }],
    });
  }

  addTicketMessage(ticket: Row, message: string, fromUser: boolean): void {
    if (num(ticket.status) !== 0) {
      throw new ServiceRefusal("工单已关闭");
    }
    if (message.trim() === "") {
      throw new ServiceRefusal("内容不能为空", 422);
    }
    const created = nowSeconds();
    const messages = Array.isArray(ticket.message) ? ticket.message : [];
    messages.push({ id: this.newId(), is_me: fromUser, message, created_at: created });
    ticket.message = messages;
    ticket.reply_status = fromUser ? 0 : 1;
    ticket.updated_at = created;
  }

  closeTicket(ticket: Row): void {
    ticket.status = 1;
    ticket.updated_at = nowSeconds();
  }
}
