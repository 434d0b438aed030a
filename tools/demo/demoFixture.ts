// The demo's seed: the fake service's fixture, with payment the way a person can try it. Every
// payment method's checkout leads to the service's own payment page (QR code and browser
// alike), and an order is paid only by that page's "支付" button, never by status checks alone.

import { defaultFixturePath, loadFixture, type Fixture, type Row } from "../fakeservice/fixture";

export const PAYMENT_PAGE = "{service}/pay?trade_no={trade_no}";

export function demoFixture(base: Fixture | string = defaultFixturePath): Fixture {
  const fixture =
    typeof base === "string" ? loadFixture(base) : (JSON.parse(JSON.stringify(base)) as Fixture);
  fixture.site.pay_confirm_after_checks = 0;
  fixture.payment_methods = fixture.payment_methods.map((method: Row) => {
    const checkout = (method.checkout as Row | undefined) ?? {};
    const type = checkout.type === 1 ? 1 : 0;
    return { ...method, checkout: { type, data: PAYMENT_PAGE } };
  });
  return fixture;
}
