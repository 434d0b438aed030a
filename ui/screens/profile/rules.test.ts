import { PassportApiError } from "../../account";
import {
  avatarLetter,
  cnyText,
  displayNameOf,
  emailText,
  errorsAfterEdit,
  expiryText,
  hasPaidPlan,
  isExpired,
  isRenewable,
  isSubscribed,
  menuRowLabel,
  ordersBadgeText,
  pendingOrderCount,
  profileErrorText,
  ticketsBadgeText,
  validatePasswordChange,
} from "./rules";

describe("profile error text", () => {
  const fallback = "无法取得用户信息";
  it.each([
    ["a service message", new PassportApiError(" 账号已被封禁 ", 400), "账号已被封禁"],
    ["a plain error", new Error("账号已被封禁"), fallback],
    ["a string", "boom", fallback],
    ["an empty message", new PassportApiError("  "), fallback],
    ["a bare HTTP status", new PassportApiError("HTTP 502", 502), fallback],
    // Texts not meant for the user never show, even beyond the words named for this tab.
    ["HTTP with more words", new PassportApiError("HTTP 502 Bad Gateway", 502), fallback],
    ["request failed", new PassportApiError("request failed"), fallback],
    ["Failed to fetch", new PassportApiError("TypeError: Failed to fetch"), fallback],
    ["NETWORK in capitals", new PassportApiError("NETWORK unreachable"), fallback],
    ["a technical English text without those words", new PassportApiError("missing auth_data"), fallback],
    ["the relay's transport text", new PassportApiError("connect_failed: Connection refused"), fallback],
  ])("%s", (_name, error, text) => {
    expect(profileErrorText(error, fallback)).toBe(text);
  });
});

describe("account names", () => {
  it.each([
    ["demo@orvyn.test", "demo", "demo@orvyn.test"],
    ["", "未取得账号", "未取得账号"],
    ["  ", "未取得账号", "未取得账号"],
    ["no-at", "no-at", "no-at"],
  ])("%j: name %j, e-mail %j", (email, name, shown) => {
    expect(displayNameOf(email)).toBe(name);
    expect(emailText(email)).toBe(shown);
  });

  it.each([
    ["demo@orvyn.test", "D"],
    ["_demo@orvyn.test", "M"],
    ["9lives@x.cn", "9"],
    ["张三@x.cn", "张"],
    ["éclair@x.fr", "É"],
    ["жена@x.ru", "Ж"],
    ["٣abc@x", "٣"],
    ["😀@x.cn", "M"],
    ["+tag@x.cn", "M"],
    ["", "M"],
  ])("%j has the avatar letter %j", (email, letter) => {
    expect(avatarLetter(email)).toBe(letter);
  });

  it("writes money in yuan", () => {
    expect(cnyText(1200)).toBe("CN¥ 12.00");
    expect(cnyText(5)).toBe("CN¥ 0.05");
  });
});

describe("subscription states", () => {
  const sub = (planId: number, planName: string, isActive: boolean, expireDateLabel = "2025-06-01") => ({
    planId,
    planName,
    isActive,
    expireDateLabel,
  });

  it.each([
    ["an active plan", sub(2, "标准版", true), true, true, false, "2025-06-01"],
    ["an active trial (simplified)", sub(9, "免费试用", true), false, false, false, "2025-06-01"],
    ["an active trial (traditional)", sub(9, "試用方案", true), false, false, false, "2025-06-01"],
    ["a lapsed plan", sub(2, "标准版", false), true, false, true, "2025-06-01（已过期）"],
    ["no plan", sub(0, "", false, ""), false, false, false, "—"],
    ["a plan without an expiry", sub(2, "标准版", false, ""), true, false, false, "—"],
  ])("%s", (_name, s, paid, subscribed, expired, expiry) => {
    expect(hasPaidPlan(s)).toBe(paid);
    expect(isSubscribed(s)).toBe(subscribed);
    expect(isExpired(s)).toBe(expired);
    expect(expiryText(s)).toBe(expiry);
  });

  const plans: { id: number; prices: Record<string, number> }[] = [
    { id: 2, prices: { month_price: 2500, reset_price: 1500 } },
    { id: 3, prices: { reset_price: 5000 } },
    { id: 4, prices: { year_price: 0, three_year_price: 150000 } },
  ];
  it.each([
    ["a plan with a month price", sub(2, "标准版", true), true],
    ["a plan sold only as a traffic reset", sub(3, "旗舰版", true), false],
    ["a plan with a three-year price", sub(4, "旗舰版", false), true],
    ["a plan missing from the list", sub(7, "旧版", true), false],
    ["a trial plan", sub(2, "试用", true), false],
    ["no plan", sub(0, "", true), false],
  ])("%s is renewable: %s", (_name, s, renewable) => {
    expect(isRenewable(s, plans)).toBe(renewable);
  });
});

describe("menu badges", () => {
  it("counts orders waiting for payment", () => {
    expect(
      pendingOrderCount([{ status: 0 }, { status: 3 }, { status: 0 }, { status: 2 }, { status: 0 }]),
    ).toBe(3);
  });

  it.each([
    ["我的订单", 3, ordersBadgeText, "我的订单，有 3 个订单待支付"],
    ["我的订单", 0, ordersBadgeText, "我的订单"],
    ["客服支持（售前和售后）", 1, ticketsBadgeText, "客服支持（售前和售后），有 1 个工单待查看客服回复"],
    ["流量明细", 5, undefined, "流量明细"],
  ])("%s with %s", (title, count, badge, label) => {
    expect(menuRowLabel(title, count, badge)).toBe(label);
  });
});

describe("password change", () => {
  const ok = { currentPassword: "old-pass-1", newPassword: "new-pass-1", confirmPassword: "new-pass-1" };
  it.each([
    ["a valid change", ok, {}],
    [
      "nothing entered",
      { currentPassword: "", newPassword: "", confirmPassword: "" },
      {
        currentPassword: "请输入目前密码",
        newPassword: "请输入新密码",
      },
    ],
    [
      "7 characters",
      { ...ok, newPassword: "1234567", confirmPassword: "1234567" },
      {
        newPassword: "新密码至少需要 8 个字符",
      },
    ],
    [
      "8 characters of another script",
      { ...ok, newPassword: "密码密码密码密码", confirmPassword: "密码密码密码密码" },
      {},
    ],
    ["spaces count and are kept", { ...ok, newPassword: " abcdefg", confirmPassword: " abcdefg" }, {}],
    [
      "the same as the current one",
      { ...ok, newPassword: "old-pass-1", confirmPassword: "old-pass-1" },
      {
        newPassword: "新密码不能与目前密码相同",
      },
    ],
    [
      "a different confirmation",
      { ...ok, confirmPassword: "new-pass-2" },
      {
        confirmPassword: "两次输入的新密码不一致",
      },
    ],
    [
      "a confirmation with a trailing space",
      { ...ok, confirmPassword: "new-pass-1 " },
      {
        confirmPassword: "两次输入的新密码不一致",
      },
    ],
    [
      "an empty current and a short new one",
      { currentPassword: "", newPassword: "short", confirmPassword: "" },
      {
        currentPassword: "请输入目前密码",
        newPassword: "新密码至少需要 8 个字符",
        confirmPassword: "两次输入的新密码不一致",
      },
    ],
  ])("%s", (_name, values, errors) => {
    expect(validatePasswordChange(values)).toEqual(errors);
  });

  it.each([
    ["currentPassword", { newPassword: "b", confirmPassword: "c" }],
    ["newPassword", { currentPassword: "a" }],
    ["confirmPassword", { currentPassword: "a", newPassword: "b" }],
  ] as const)("editing %s clears its error", (field, rest) => {
    expect(errorsAfterEdit({ currentPassword: "a", newPassword: "b", confirmPassword: "c" }, field)).toEqual(
      rest,
    );
  });
});
