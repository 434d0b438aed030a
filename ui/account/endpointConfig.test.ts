import { describe, expect, it } from "vitest";
import { isIpv4Address, parseEndpointConfig, parseStoredIpList } from "./endpointConfig";

describe("IPv4 rule", () => {
  it.each([
    ["1.2.3.4", true],
    ["0.0.0.0", true],
    ["255.255.255.255", true],
    ["256.1.1.1", false],
    ["1.2.3", false],
    ["1.2.3.4.5", false],
    ["1.2.3.", false],
    ["1.2.-3.4", false],
    ["1.2.3.4 ", false],
    ["1.2.3.x", false],
    ["1234.1.1.1", false],
    ["::1", false],
    ["", false],
  ])("%j is %s", (text, expected) => {
    expect(isIpv4Address(text)).toBe(expected);
  });
});

describe("mirror file", () => {
  it("keeps valid IPv4 addresses in file order and tolerates a comma before ]", () => {
    const body = '\n {"api": ["1.2.3.4", "1.2.3.256", "2001:db8::1", " 5.6.7.8 ", ],\n "other": [1,\n] }\n';
    expect(parseEndpointConfig(body)).toEqual(["1.2.3.4", "5.6.7.8"]);
  });

  it.each([
    ['{"api": "1.2.3.4"}'],
    ['{"api": {"0": "1.2.3.4"}}'],
    ['{"ips": ["1.2.3.4"]}'],
    ['["1.2.3.4"]'],
    ["null"],
  ])("yields nothing for %s", (body) => {
    expect(parseEndpointConfig(body)).toEqual([]);
  });

  it("throws the parser's error for a body that is not JSON", () => {
    expect(() => parseEndpointConfig("<html>oops</html>")).toThrow(SyntaxError);
  });
});

describe("stored list", () => {
  it("splits at commas, trims and keeps valid addresses", () => {
    expect(parseStoredIpList(" 1.1.1.1 ,bad,, 300.1.1.1,2.2.2.2")).toEqual(["1.1.1.1", "2.2.2.2"]);
    expect(parseStoredIpList("")).toEqual([]);
  });
});
