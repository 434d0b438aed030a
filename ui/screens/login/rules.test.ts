import {
  BUILT_IN_MAIL_DOMAINS,
  countdownSeconds,
  isValidEmail,
  latestDomainHost,
  registerEmailError,
  replaceDomains,
  sendCodeLabel,
  validateLogin,
  validateRegister,
} from "./rules";

describe("the e-mail pattern", () => {
  it.each([
    ["user@example.com", true],
    ["a.b+tag@mail.example.co", true],
    ["o'brien!#$%&*/=?^_`{|}~-@x-y.cn", true],
    ["user@localhost", false],
    ["user@example", false],
    ["user@-example.com", false],
    ["user@example-.com", false],
    ["user@example..com", false],
    ["user@.example.com", false],
    ["@example.com", false],
    ["user example@example.com", false],
    ["用户@example.com", false],
    [`user@${"a".repeat(63)}.com`, true],
    [`user@${"a".repeat(64)}.com`, false],
    ["user@@example.com", false],
  ])("%j valid: %s", (text, valid) => {
    expect(isValidEmail(text)).toBe(valid);
  });
});

describe("sign-in validation", () => {
  it.each([
    ["", "", { email: "请输入电子邮箱", password: "请输入密码" }],
    ["   ", "123456", { email: "请输入电子邮箱" }],
    ["user@host", "123456", { email: "电子邮箱格式不正确" }],
    ["  user@example.com  ", "123456", {}],
    ["user@example.com", "12345", { password: "密码至少需要 6 个字符" }],
    ["user@example.com", "      ", {}],
  ])("%j / %j", (email, password, errors) => {
    expect(validateLogin(email, password)).toEqual(errors);
  });
});

describe("registration validation", () => {
  const ok = {
    emailLocal: "alice",
    domain: "gmail.com",
    verificationCode: "246810",
    password: "secret1",
    confirmPassword: "secret1",
  };

  it.each([
    ["a complete form", {}, {}],
    ["an empty user name", { emailLocal: "  " }, { email: "请输入邮箱" }],
    ["a user name with a space", { emailLocal: "al ice" }, { email: "邮箱格式不正确" }],
    ["a domain without a dot", { domain: "mailhost" }, { email: "邮箱格式不正确" }],
    ["a blank code", { verificationCode: "  " }, { verificationCode: "请输入验证码" }],
    [
      "a short password",
      { password: "12345", confirmPassword: "12345" },
      { password: "密码至少需要 6 个字符" },
    ],
    ["a different confirmation", { confirmPassword: "secret2" }, { confirmPassword: "两次输入的密码不一致" }],
    ["an empty password and confirmation", { password: "", confirmPassword: "" }, { password: "请输入密码" }],
  ])("%s", (_case, patch, errors) => {
    expect(validateRegister({ ...ok, ...patch })).toEqual(errors);
  });

  it("trims the user name before joining it to the domain", () => {
    expect(registerEmailError("  alice ", "qq.com")).toBeUndefined();
  });
});

describe("the code countdown", () => {
  it.each([
    [60_000, 0, 60],
    [60_000, 1, 60],
    [60_000, 17_500, 43],
    [60_000, 18_000, 42],
    [60_000, 59_001, 1],
    [60_000, 60_000, 0],
    [60_000, 90_000, 0],
    [0, 5, 0],
  ])("until %d at %d: %d s", (until, now, seconds) => {
    expect(countdownSeconds(until, now)).toBe(seconds);
  });

  it.each([
    [0, "发送验证码"],
    [42, "重新发送(42s)"],
  ])("label with %d s left", (seconds, label) => {
    expect(sendCodeLabel(seconds)).toBe(label);
  });
});

describe("the mail domains", () => {
  it("has 17 distinct built-in domains, international first, then Chinese", () => {
    expect(BUILT_IN_MAIL_DOMAINS).toHaveLength(17);
    expect(new Set(BUILT_IN_MAIL_DOMAINS).size).toBe(17);
    const chinese = new Set([
      "qq.com",
      "163.com",
      "126.com",
      "sina.com",
      "sohu.com",
      "aliyun.com",
      "foxmail.com",
    ]);
    const firstChinese = BUILT_IN_MAIL_DOMAINS.findIndex((d) => chinese.has(d));
    expect(firstChinese).toBeGreaterThan(0);
    expect(BUILT_IN_MAIL_DOMAINS.slice(firstChinese).every((d) => chinese.has(d))).toBe(true);
    expect(BUILT_IN_MAIL_DOMAINS.every((d) => isValidEmail(`a@${d}`))).toBe(true);
  });

  const builtIn = { domains: BUILT_IN_MAIL_DOMAINS, index: 2 };
  it.each([
    ["no whitelist", undefined, BUILT_IN_MAIL_DOMAINS, 2],
    ["an empty whitelist", [], BUILT_IN_MAIL_DOMAINS, 2],
    ["two domains with the third selected", ["a.com", "b.com"], ["a.com", "b.com"], 1],
    ["one domain", ["only.cn"], ["only.cn"], 0],
    ["a longer whitelist", ["a.com", "b.com", "c.com", "d.com"], ["a.com", "b.com", "c.com", "d.com"], 2],
    // The service's list is cleaned first.
    ["blanks and a leading @", ["  @a.com ", "@b.com", " c.com"], ["a.com", "b.com", "c.com"], 2],
    ["repeats, also in another case", ["a.com", "@a.com", "A.COM ", "b.com"], ["a.com", "b.com"], 1],
    ["empty entries", ["", "  ", "@", "a.com"], ["a.com"], 0],
    ["nothing left once cleaned", [" ", "@"], BUILT_IN_MAIL_DOMAINS, 2],
  ])("%s", (_case, whitelist, domains, index) => {
    expect(replaceDomains(builtIn, whitelist)).toEqual({ domains, index });
  });
});

describe("the latest-address host", () => {
  it.each([
    [{ url: "https://a.example.com", officialUrl: "https://www.orvyn.test/" }, "WWW.ORVYN.TEST"],
    [{ url: "https://a.example.com/x", officialUrl: "" }, "A.EXAMPLE.COM"],
    [{ url: "", officialUrl: "not a url" }, ""],
    [{ url: "", officialUrl: "" }, ""],
  ])("%j", (site, host) => {
    expect(latestDomainHost(site)).toBe(host);
  });
});
