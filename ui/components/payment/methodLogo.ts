// Which logo a payment method gets: the two built-in images for Alipay and WeChat Pay, the
// method's own icon when it is a web address, else a generic icon.
import type { PaymentMethod } from "../../account";

export type MethodLogo =
  { kind: "alipay" } | { kind: "wechat" } | { kind: "remote"; src: string } | { kind: "generic" };

const webAddress = /^https?:\/\//i;

export function methodLogo(method: Pick<PaymentMethod, "payment" | "name" | "icon">): MethodLogo {
  const words = `${method.payment} ${method.name}`.toLowerCase();
  if (words.includes("alipay") || method.name.includes("支付宝")) {
    return { kind: "alipay" };
  }
  if (["wechat", "weixin", "wxpay"].some((word) => words.includes(word)) || method.name.includes("微信")) {
    return { kind: "wechat" };
  }
  const icon = method.icon.trim();
  if (webAddress.test(icon)) {
    return { kind: "remote", src: icon };
  }
  return { kind: "generic" };
}
