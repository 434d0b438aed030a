import { methodLogo } from "./methodLogo";

const method = (payment: string, name: string, icon = "") => ({ payment, name, icon });

describe("payment method logo", () => {
  it.each([
    [method("AlipayF2F", "在线支付"), { kind: "alipay" }],
    [method("epay", "ALIPAY 扫码"), { kind: "alipay" }],
    [method("epay", "支付宝"), { kind: "alipay" }],
    [method("WeChat", "扫码"), { kind: "wechat" }],
    [method("Weixin", ""), { kind: "wechat" }],
    [method("epay", "WxPay"), { kind: "wechat" }],
    [method("epay", "微信支付"), { kind: "wechat" }],
    // Alipay wins when both are named.
    [method("alipay", "微信"), { kind: "alipay" }],
    [
      method("Stripe", "银行卡", "  HTTPS://cdn.example.test/card.png "),
      { kind: "remote", src: "HTTPS://cdn.example.test/card.png" },
    ],
    [
      method("Stripe", "银行卡", "http://cdn.example.test/card.png"),
      { kind: "remote", src: "http://cdn.example.test/card.png" },
    ],
    [method("Stripe", "银行卡", "javascript:alert(1)"), { kind: "generic" }],
    [method("Stripe", "银行卡", "/icons/card.png"), { kind: "generic" }],
    [method("", "", ""), { kind: "generic" }],
  ])("%o → %o", (m, logo) => {
    expect(methodLogo(m)).toEqual(logo);
  });
});
