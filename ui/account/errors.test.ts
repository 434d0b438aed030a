import { describe, expect, it } from "vitest";
import {
  NETWORK_FAILURE_MESSAGE,
  PassportApiError,
  UNREADABLE_ANSWER_MESSAGE,
  accountErrorMessage,
  bodyErrorText,
  checkEnvelope,
  isNetworkFailure,
  isSessionLost,
  readableAccountError,
} from "./errors";

describe("PassportApiError", () => {
  it("has its name, message and an httpCode only when given", () => {
    const withCode = new PassportApiError("denied", 403);
    const without = new PassportApiError("bad");
    expect([withCode.name, withCode.message, withCode.httpCode]).toEqual(["PassportApiError", "denied", 403]);
    expect("httpCode" in without).toBe(false);
    expect(without).toBeInstanceOf(Error);
  });
});

describe("network failure classification", () => {
  it.each([
    ["connect_failed: connect ECONNREFUSED 127.0.0.2:443", true],
    [new Error("CONNECT_FAILED: read body: reset"), true],
    [new Error("operation timed out"), true],
    ["request timeout", true],
    ["time  out", true],
    ["Timed\tOut", true],
    [new Error("connection reset"), true],
    [new TypeError("Failed to fetch"), true],
    [new Error("network failure: Load failed"), true],
    ["DNS lookup failed", true],
    ["could not resolve host", true],
    [{ message: "connect_failed: x" }, true],
    [{ code: 1 }, false],
    ["invalid_url: relative URL without a base", false],
    ["invalid_method: bad", false],
    [new PassportApiError("network error", 502), false],
    [new PassportApiError("connection lost"), false],
    [new SyntaxError("Unexpected token 'n', \"network down\" is not valid JSON"), false],
    [new Error("something else"), false],
    [null, false],
  ])("%j is %s", (error, expected) => {
    expect(isNetworkFailure(error)).toBe(expected);
  });
});

describe("service error texts", () => {
  it.each([
    ['{"message": "  bad  "}', "bad"],
    ['{"message": "", "msg": " other "}', "other"],
    ['{"message": {"x": 1}, "msg": "m"}', "m"],
    ['{"message": "  "}', null],
    ["[1]", null],
    ["<html>", null],
    ["", null],
  ])("%j gives %j", (body, expected) => {
    expect(bodyErrorText(body)).toBe(expected);
  });
});

describe("envelope check", () => {
  it.each([
    "",
    "   ",
    '{"status": 1, "data": {}}',
    '{"status": "0"}',
    '{"success": true}',
    "[]",
    "null",
    '"text"',
  ])("passes %j", (body) => {
    expect(() => checkEnvelope(body)).not.toThrow();
  });

  it.each([
    ['{"status": 0, "message": "  邮箱或密码错误  "}', "邮箱或密码错误"],
    ['{"success": false, "msg": "bad"}', "bad"],
    ['{"status": 0}', "error"],
  ])("fails %j with %j and no httpCode", (body, message) => {
    let thrown: unknown;
    try {
      checkEnvelope(body);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(PassportApiError);
    expect((thrown as PassportApiError).message).toBe(message);
    expect((thrown as PassportApiError).httpCode).toBeUndefined();
  });

  it("throws the parser's error for a body that is not JSON", () => {
    expect(() => checkEnvelope("<html>")).toThrow(SyntaxError);
  });
});

describe("texts shown for failed calls", () => {
  const parserError = (() => {
    try {
      JSON.parse('<html lang="en">Bad Gateway</html>');
    } catch (error) {
      return error;
    }
    return null;
  })();
  it.each([
    ["the service's message", new PassportApiError("邮箱或密码错误", 400), "邮箱或密码错误"],
    ["a status without message", new PassportApiError("HTTP 502", 502), "HTTP 502"],
    ["an envelope failure", new PassportApiError("error"), "error"],
    ["a blank service message", new PassportApiError("  "), "登录失败"],
    ["a relay failure", "connect_failed: Recv failure: Connection reset by peer", NETWORK_FAILURE_MESSAGE],
    [
      "a relay timeout",
      new Error("connect_failed: Operation timed out after 20001 milliseconds"),
      NETWORK_FAILURE_MESSAGE,
    ],
    [
      "a body too large",
      "connect_failed: read body: response body larger than 8 MiB",
      NETWORK_FAILURE_MESSAGE,
    ],
    ["a body that does not parse", parserError, UNREADABLE_ANSWER_MESSAGE],
    ["anything else", new TypeError("Cannot read properties of undefined (reading 'data')"), "登录失败"],
    ["nothing", undefined, "登录失败"],
  ])("%s", (_what, error, shown) => {
    expect(accountErrorMessage(error, "登录失败")).toBe(shown);
    const readable = readableAccountError(error, "登录失败");
    expect(readable.message).toBe(shown);
    if (error instanceof PassportApiError && error.message.trim() !== "") expect(readable).toBe(error);
    else expect(readable.cause).toBe(error);
  });
});

describe("a lost session", () => {
  it.each([
    [new PassportApiError("unauthorized", 401), true],
    [new PassportApiError("forbidden", 403), true],
    [new PassportApiError("HTTP 500", 500), false],
    [new PassportApiError("HTTP 404", 404), false],
    [new PassportApiError("token expired"), false], // an envelope failure carries no status
    [new Error("connect_failed: 401 Unauthorized"), false], // words of a transport failure
    ["HTTP 403", false],
    [null, false],
  ])("%s: %s", (error, lost) => {
    expect(isSessionLost(error)).toBe(lost);
  });
});
