// The demo's seed: every checkout leads to the service's payment page, and only its button pays.

import { describe, expect, it } from "vitest";
import { defaultFixturePath, loadFixture } from "../fakeservice/fixture";
import { demoFixture, PAYMENT_PAGE } from "./demoFixture";

describe("demo fixture", () => {
  it("sends every payment method to the payment page and pays on no status check", () => {
    const base = loadFixture(defaultFixturePath);
    const before = JSON.stringify(base);
    const demo = demoFixture(base);
    expect(demo.site.pay_confirm_after_checks).toBe(0);
    expect(demo.payment_methods.length).toBe(base.payment_methods.length);
    for (const [i, method] of demo.payment_methods.entries()) {
      const before = base.payment_methods[i]!.checkout as { type: number };
      expect(method.checkout).toEqual({ type: before.type === 1 ? 1 : 0, data: PAYMENT_PAGE });
    }
    // Everything else is the fixture's, and the fixture given is left alone.
    expect(demo.users).toEqual(base.users);
    expect(JSON.stringify(base)).toBe(before);
  });
});
