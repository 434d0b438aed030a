// Rules of the sign-in and registration forms: the e-mail pattern, field validation, the code
// countdown, the mail domains offered after the "@" and the latest-address row.

/**
 * A valid e-mail address as browsers check it, except that the domain needs at least one dot:
 * a local part of letters, digits and . ! # $ % & ' * + / = ? ^ _ ` { | } ~ -, then "@", then two
 * or more dot-separated labels of 1 to 63 letters, digits or hyphens, not starting or ending with
 * a hyphen.
 */
const emailPattern =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)+$/;

export function isValidEmail(text: string): boolean {
  return emailPattern.test(text);
}

export const MIN_PASSWORD_LENGTH = 6;

export type LoginField = "email" | "password";
export type LoginErrors = Partial<Record<LoginField, string>>;

function passwordError(password: string): string | undefined {
  if (password === "") return "请输入密码";
  if (password.length < MIN_PASSWORD_LENGTH) return "密码至少需要 6 个字符";
  return undefined;
}

function withoutEmpty<K extends string>(errors: Record<K, string | undefined>): Partial<Record<K, string>> {
  const out: Partial<Record<K, string>> = {};
  for (const [key, value] of Object.entries(errors) as [K, string | undefined][]) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/** Field errors of the sign-in form; the e-mail is trimmed, the password used as typed. */
export function validateLogin(email: string, password: string): LoginErrors {
  const trimmed = email.trim();
  return withoutEmpty<LoginField>({
    email: trimmed === "" ? "请输入电子邮箱" : isValidEmail(trimmed) ? undefined : "电子邮箱格式不正确",
    password: passwordError(password),
  });
}

export type RegisterField = "email" | "verificationCode" | "password" | "confirmPassword";
export type RegisterErrors = Partial<Record<RegisterField, string>>;

export interface RegisterInput {
  emailLocal: string;
  domain: string;
  verificationCode: string;
  password: string;
  confirmPassword: string;
}

/** The full registration address: the trimmed user name, "@", the selected domain. */
export function registerEmail(emailLocal: string, domain: string): string {
  return `${emailLocal.trim()}@${domain}`;
}

/** The e-mail error of the registration form, or undefined. */
export function registerEmailError(emailLocal: string, domain: string): string | undefined {
  if (emailLocal.trim() === "") return "请输入邮箱";
  return isValidEmail(registerEmail(emailLocal, domain)) ? undefined : "邮箱格式不正确";
}

export function validateRegister(input: RegisterInput): RegisterErrors {
  return withoutEmpty<RegisterField>({
    email: registerEmailError(input.emailLocal, input.domain),
    verificationCode: input.verificationCode.trim() === "" ? "请输入验证码" : undefined,
    password: passwordError(input.password),
    confirmPassword: input.confirmPassword !== input.password ? "两次输入的密码不一致" : undefined,
  });
}

export function hasErrors(errors: Partial<Record<string, string>>): boolean {
  return Object.keys(errors).length > 0;
}

export const CODE_COUNTDOWN_MS = 60_000;
export const COUNTDOWN_TICK_MS = 250;

/** Whole seconds left until the deadline, rounded up, never below 0. */
export function countdownSeconds(untilMs: number, nowMs: number): number {
  return Math.max(0, Math.ceil((untilMs - nowMs) / 1000));
}

/** The label of the code button: "发送验证码", or "重新发送(42s)" while the countdown runs. */
export function sendCodeLabel(secondsLeft: number): string {
  return secondsLeft > 0 ? `重新发送(${secondsLeft}s)` : "发送验证码";
}

/** Mail domains offered until the service names its own: international providers, then Chinese. */
export const BUILT_IN_MAIL_DOMAINS: readonly string[] = [
  "gmail.com",
  "outlook.com",
  "hotmail.com",
  "yahoo.com",
  "icloud.com",
  "proton.me",
  "aol.com",
  "zoho.com",
  "gmx.com",
  "yandex.com",
  "qq.com",
  "163.com",
  "126.com",
  "sina.com",
  "sohu.com",
  "aliyun.com",
  "foxmail.com",
];

/** The service's domain list as offered: each entry trimmed, without a leading "@", in lower
 * case; empty entries and repeats dropped, the first of each kept in its place. */
export function cleanDomains(whitelist: readonly string[]): string[] {
  const seen = new Set<string>();
  const clean: string[] = [];
  for (const entry of whitelist) {
    const domain = entry.trim().replace(/^@+/, "").trim().toLowerCase();
    if (domain !== "" && !seen.has(domain)) {
      seen.add(domain);
      clean.push(domain);
    }
  }
  return clean;
}

/** The domain list after the service's whitelist: a whitelist that is not empty once cleaned
 * replaces the list, and the selection is cut back to the new list's last entry when it lies
 * beyond it. */
export function replaceDomains(
  current: { domains: readonly string[]; index: number },
  whitelist: readonly string[] | null | undefined,
): { domains: readonly string[]; index: number } {
  const clean = whitelist ? cleanDomains(whitelist) : [];
  if (clean.length === 0) return current;
  return { domains: clean, index: Math.min(current.index, clean.length - 1) };
}

/** The host name shown in the latest-address row, trimmed and in upper case; "" when the
 * address has none. */
export function latestDomainHost(site: { url: string; officialUrl: string }): string {
  const address = site.officialUrl.trim() || site.url.trim();
  try {
    return new URL(address).hostname.trim().toUpperCase();
  } catch {
    return "";
  }
}
