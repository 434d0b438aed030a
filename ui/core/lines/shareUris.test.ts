import { shareUriFragment, splitShareUris } from "./shareUris";

describe("splitShareUris", () => {
  it("drops leading comment lines and splits at each scheme", () => {
    const text = [
      "# ORVYN subscription",
      "// updated daily",
      "vless://uuid@hk.example.com:443?security=reality#%F0%9F%87%AD%F0%9F%87%B0%20%E9%A6%99%E6%B8%AF",
      "ss://YWVzLTI1Ni1nY206cGFzcw@jp.example.com:8388#日本",
      "HYSTERIA2://pw@us.example.com:443#US",
    ].join("\n");
    expect(splitShareUris(text)).toEqual([
      "vless://uuid@hk.example.com:443?security=reality#%F0%9F%87%AD%F0%9F%87%B0%20%E9%A6%99%E6%B8%AF",
      "ss://YWVzLTI1Ni1nY206cGFzcw@jp.example.com:8388#日本",
      "HYSTERIA2://pw@us.example.com:443#US",
    ]);
  });

  it("does not split at the ss:// inside vless:// or vmess://", () => {
    expect(splitShareUris("vless://a#x vmess://b#y")).toEqual(["vless://a#x", "vmess://b#y"]);
  });

  it("starts a new URI at a scheme inside a query", () => {
    expect(splitShareUris("trojan://pw@h:443?next=ss://abc#T")).toEqual([
      "trojan://pw@h:443?next=",
      "ss://abc#T",
    ]);
  });

  it("prefers the longer scheme names tried first", () => {
    expect(splitShareUris("hysteria2://a hysteria://b shadowsocks://c")).toEqual([
      "hysteria2://a",
      "hysteria://b",
      "shadowsocks://c",
    ]);
  });

  it.each(["", "no uris here", "http://example.com/#frag", "ss:/missing-slash", "ſs://long-s"])(
    "gives nothing for %j",
    (text) => {
      expect(splitShareUris(text)).toEqual([]);
    },
  );
});

describe("shareUriFragment", () => {
  it.each([
    ["vless://a#%E9%A6%99%E6%B8%AF%2001", "香港 01"],
    ["vless://a#plain", "plain"],
    ["vless://a#first#second", "second"],
    ["vless://a#", ""],
    ["vless://a", ""],
    ["vless://a#100%off", "100%off"], // invalid encoding: compared undecoded
    ["vless://a#%E9%A6", "%E9%A6"], // truncated UTF-8
    ["vless://a#a+b", "a+b"],
  ])("%j → %j", (uri, expected) => {
    expect(shareUriFragment(uri)).toBe(expected);
  });
});
