import { PassportApiError } from "../account";
import { readableErrorText, serviceErrorText } from "./errorText";

describe("serviceErrorText", () => {
  const network = "网络错误，请稍后再试";

  it.each<[string, unknown, string]>([
    ["a Chinese service message", new PassportApiError("邮箱或密码错误"), "邮箱或密码错误"],
    [
      "a service message with spaces around it",
      new PassportApiError("  该邮箱已被注册 \n"),
      "该邮箱已被注册",
    ],
    ["a plain English message without technical words", new PassportApiError("Invalid code"), "Invalid code"],
    ["a mixed message with a technical word", new PassportApiError("请求失败 request"), "请求失败 request"],
    ["an empty message", new PassportApiError(""), network],
    ["a blank message", new PassportApiError("   "), network],
    ["'request failed'", new PassportApiError("request failed"), network],
    ["a bare HTTP status", new PassportApiError("HTTP 502", 502), network],
    ["'missing auth_data'", new PassportApiError("missing auth_data"), network],
    ["upper-case technical words", new PassportApiError("NETWORK ERROR"), network],
    ["a fetch failure", new PassportApiError("Failed to fetch"), network],
    ["a timeout", new PassportApiError("Timeout after 10s"), network],
    ["a plain Error with a Chinese message", new Error("邮箱或密码错误"), network],
    ["a TypeError of fetch", new TypeError("Failed to fetch"), network],
    ["a string", "邮箱或密码错误", network],
    ["nothing", undefined, network],
  ])("%s", (_case, error, expected) => {
    expect(serviceErrorText(error)).toBe(expected);
  });

  it.each<[unknown, string]>([
    [new PassportApiError("账号不存在"), "账号不存在"],
    [new PassportApiError("HTTP 403", 403), "无法取得用户信息"],
    [new Error("x"), "无法取得用户信息"],
  ])("uses the given fallback for %s", (error, expected) => {
    expect(serviceErrorText(error, "无法取得用户信息")).toBe(expected);
  });
});

describe("readableErrorText", () => {
  const fallback = "刷新失败";

  it.each<[string, unknown, string]>([
    ["the service's Chinese message", new PassportApiError(" 您的订阅已被暂停 "), "您的订阅已被暂停"],
    ["a plain English message without technical words", new PassportApiError("Invalid code"), "Invalid code"],
    [
      "the relay's transport failure",
      new PassportApiError("connect_failed: Connection reset by peer"),
      fallback,
    ],
    ["a relay failure inside Chinese text", new Error("请求失败：connect_failed"), fallback],
    ["a timeout", new Error("请求超时 timed out"), fallback],
    ["a name lookup", new Error("解析失败 dns"), fallback],
    ["a bare HTTP status", new PassportApiError("HTTP 502", 502), fallback],
    ["an address", new PassportApiError("请访问 https://status.example.test"), fallback],
    ["a parser's error", new SyntaxError("Unexpected token < in JSON"), fallback],
    ["technical English", new Error("request failed with status 500"), fallback],
    ["an envelope without a message", new PassportApiError("error"), fallback],
    ["an empty message", new PassportApiError("  "), fallback],
    ["a string", "服务维护中", fallback],
    ["nothing", null, fallback],
  ])("%s", (_case, error, expected) => {
    expect(readableErrorText(error, fallback)).toBe(expected);
  });
});
