import { PassportApiError, type CheckoutResult } from "../../account";
import { checkoutMethodId, checkoutStep, runCheckout, type CheckoutDeps } from "./checkout";

describe("checkout method", () => {
  it.each([
    ["paid order: the selection", 2500, 2, [{ id: 1 }, { id: 2 }], 2],
    ["paid order without a selection", 2500, null, [{ id: 1 }], null],
    ["free order: the first listed method", 0, 2, [{ id: 7 }, { id: 2 }], 7],
    ["free order without methods: 1", 0, null, [], 1],
  ])("%s", (_name, total, selected, methods, expected) => {
    expect(checkoutMethodId(total, selected, methods)).toBe(expected);
  });
});

describe("checkout answer", () => {
  it.each<[CheckoutResult, ReturnType<typeof checkoutStep>]>([
    [{ type: -1, data: "https://pay.example.test" }, { kind: "complete" }],
    [
      { type: 0, data: " weixin://pay?x=1 " },
      { kind: "poll", qrContent: "weixin://pay?x=1", browserUrl: null },
    ],
    // Type 0 is always QR content, even an address.
    [
      { type: 0, data: "https://qr.example.test/1" },
      { kind: "poll", qrContent: "https://qr.example.test/1", browserUrl: null },
    ],
    [
      { type: 0, data: "" },
      { kind: "poll", qrContent: null, browserUrl: null },
    ],
    [
      { type: 1, data: " HTTPS://pay.example.test/p?t=1" },
      { kind: "poll", qrContent: null, browserUrl: "HTTPS://pay.example.test/p?t=1" },
    ],
    [
      { type: 2, data: "http://pay.example.test" },
      { kind: "poll", qrContent: null, browserUrl: "http://pay.example.test" },
    ],
    [
      { type: 1, data: "alipays://platformapi" },
      { kind: "poll", qrContent: "alipays://platformapi", browserUrl: null },
    ],
    [
      { type: 1, data: "   " },
      { kind: "poll", qrContent: null, browserUrl: null },
    ],
  ])("%o", (result, step) => {
    expect(checkoutStep(result)).toEqual(step);
  });
});

describe("running a checkout", () => {
  function deps(answer: CheckoutResult | Error, opener: "opens" | "fails" | "throws" = "opens") {
    const calls: string[] = [];
    const d: CheckoutDeps = {
      checkout: (auth, tradeNo, method) => {
        calls.push(`checkout ${auth} ${tradeNo} ${method}`);
        return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
      },
      openUrl: (url) => {
        calls.push(`open ${url}`);
        return opener === "throws"
          ? Promise.reject(new Error("no opener"))
          : Promise.resolve(opener === "opens");
      },
      paid: (auth) => calls.push(`paid ${auth}`),
    };
    return { d, calls };
  }
  const args = { authData: "A", tradeNo: "T1", methodId: 2 };

  it("marks the account's reads stale when the order completes at once", async () => {
    const { d, calls } = deps({ type: -1, data: "" });
    await expect(runCheckout(args, d)).resolves.toEqual({ kind: "complete" });
    expect(calls).toEqual(["checkout A T1 2", "paid A"]);
  });

  it.each([
    ["opens", null],
    ["fails", { url: "https://pay.example.test/x" }],
    ["throws", { url: "https://pay.example.test/x" }],
  ] as const)(
    "opens a payment page in the browser and polls without QR content; an opener that %s",
    async (opener, unopenedPage) => {
      const { d, calls } = deps({ type: 1, data: "https://pay.example.test/x" }, opener);
      await expect(runCheckout(args, d)).resolves.toEqual({ kind: "poll", qrContent: null, unopenedPage });
      expect(calls).toEqual(["checkout A T1 2", "open https://pay.example.test/x"]);
    },
  );

  it("hands QR content back", async () => {
    const { d, calls } = deps({ type: 0, data: "qr-text" });
    await expect(runCheckout(args, d)).resolves.toEqual({
      kind: "poll",
      qrContent: "qr-text",
      unopenedPage: null,
    });
    expect(calls).toEqual(["checkout A T1 2"]);
  });

  it.each([
    [new PassportApiError("订单已支付或已取消", 400), "订单已支付或已取消"],
    [new TypeError("Failed to fetch"), "发起支付失败"],
  ])("fails with the service's message or the fixed text", async (error, text) => {
    const { d } = deps(error);
    await expect(runCheckout(args, d)).resolves.toEqual({ kind: "failed", text });
  });
});
