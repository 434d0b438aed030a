// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { usePaymentStatusPoller, type PaymentStatusPollerArgs } from "./usePaymentStatusPoller";

const account = vi.hoisted(() => ({
  checkOrderStatus: vi.fn<(auth: string, tradeNo: string) => Promise<number>>(),
}));
vi.mock("../account", () => account);

type Handlers = Pick<PaymentStatusPollerArgs, "onSuccess" | "onCancelled" | "onTimeout" | "onUnknown">;

function handlers() {
  return {
    onSuccess: vi.fn(),
    onCancelled: vi.fn(),
    onTimeout: vi.fn(),
    onUnknown: vi.fn(),
  } satisfies Handlers;
}

type Props = {
  tradeNo: string | null;
  authData?: string;
  checkStatus?: PaymentStatusPollerArgs["checkStatus"];
};

function startPoller(initial: Props, on = handlers()) {
  const view = renderHook(
    (props: Props) => usePaymentStatusPoller({ authData: "Bearer abc", ...on, ...props }),
    {
      initialProps: initial,
    },
  );
  return { ...view, on };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const calledOnce = (on: ReturnType<typeof handlers>) =>
  Object.entries(on)
    .filter(([, fn]) => fn.mock.calls.length > 0)
    .map(([name, fn]) => `${name}×${fn.mock.calls.length}`);

describe("payment status poller", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    account.checkOrderStatus.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [1, "onSuccess"],
    [3, "onSuccess"],
    [2, "onCancelled"],
    [4, "onUnknown"],
    [-1, "onUnknown"],
  ])("status %i ends with %s, once, and stops asking", async (status, handler) => {
    const checkStatus = vi.fn().mockResolvedValue(status);
    const { result, on } = startPoller({ tradeNo: "T1", checkStatus });
    expect(result.current.polling).toBe(true);
    await advance(1999);
    expect(checkStatus).not.toHaveBeenCalled();
    await advance(1);
    expect(checkStatus).toHaveBeenCalledWith("Bearer abc", "T1");
    expect(calledOnce(on)).toEqual([`${handler}×1`]);
    expect(result.current.polling).toBe(false);
    await advance(10_000);
    expect(checkStatus).toHaveBeenCalledTimes(1);
    expect(result.current.elapsedSeconds).toBe(2);
    expect(calledOnce(on)).toEqual([`${handler}×1`]);
  });

  it("counts seconds from 0 while it waits", async () => {
    const { result } = startPoller({ tradeNo: "T1", checkStatus: vi.fn().mockResolvedValue(0) });
    expect(result.current.elapsedSeconds).toBe(0);
    await advance(3500);
    expect(result.current.elapsedSeconds).toBe(3);
    expect(result.current.polling).toBe(true);
  });

  it("times out after 120 polls of status 0, about 240 s after the start", async () => {
    const checkStatus = vi.fn().mockResolvedValue(0);
    const { result, on } = startPoller({ tradeNo: "T1", checkStatus });
    await advance(239_999);
    expect(checkStatus).toHaveBeenCalledTimes(119);
    expect(on.onTimeout).not.toHaveBeenCalled();
    await advance(1);
    expect(checkStatus).toHaveBeenCalledTimes(120);
    expect(calledOnce(on)).toEqual(["onTimeout×1"]);
    expect(result.current).toMatchObject({ polling: false, elapsedSeconds: 240 });
    await advance(60_000);
    expect(checkStatus).toHaveBeenCalledTimes(120);
    expect(result.current.elapsedSeconds).toBe(240);
  });

  it("counts failed calls as polls, and still ends well when a later answer is paid", async () => {
    let calls = 0;
    const flaky = vi.fn(() =>
      ++calls % 2 === 0 ? Promise.reject(new Error("网络错误")) : Promise.resolve(0),
    );
    const first = startPoller({ tradeNo: "T1", checkStatus: flaky });
    await advance(240_000);
    expect(flaky).toHaveBeenCalledTimes(120);
    expect(calledOnce(first.on)).toEqual(["onTimeout×1"]);
    first.unmount();

    const answers = [Promise.reject(new Error("x")), Promise.resolve(0), Promise.resolve(3)];
    answers[0]!.catch(() => undefined);
    const sequence = vi.fn(() => answers.shift() ?? Promise.resolve(0));
    const second = startPoller({ tradeNo: "T2", checkStatus: sequence });
    await advance(6000);
    expect(calledOnce(second.on)).toEqual(["onSuccess×1"]);
  });

  it("treats a check that throws at once as a failed poll", async () => {
    const throwing = vi.fn((): Promise<number> => {
      throw new Error("boom");
    });
    const { on, result } = startPoller({ tradeNo: "T1", checkStatus: throwing });
    await advance(10_000);
    expect(throwing).toHaveBeenCalledTimes(5);
    expect(result.current.polling).toBe(true);
    expect(calledOnce(on)).toEqual([]);
  });

  it("starts over from 0 for a new trade number and ignores the old order's late answer", async () => {
    let releaseOld: (status: number) => void = () => undefined;
    const checkStatus = vi.fn(
      (_auth: string, tradeNo: string) =>
        new Promise<number>((resolve) => {
          if (tradeNo === "OLD") releaseOld = resolve;
          else resolve(0);
        }),
    );
    const { result, rerender, on } = startPoller({ tradeNo: "OLD", checkStatus });
    await advance(10_000);
    expect(result.current.elapsedSeconds).toBe(10);
    rerender({ tradeNo: "NEW", checkStatus });
    expect(result.current.elapsedSeconds).toBe(0);
    expect(result.current.polling).toBe(true);
    await act(async () => {
      releaseOld(1);
      await Promise.resolve();
    });
    expect(calledOnce(on)).toEqual([]);
    await advance(1999);
    expect(checkStatus.mock.calls.filter(([, t]) => t === "NEW")).toHaveLength(0);
    await advance(1);
    expect(checkStatus.mock.calls.filter(([, t]) => t === "NEW")).toHaveLength(1);
    await advance(237_999);
    expect(on.onTimeout).not.toHaveBeenCalled();
    await advance(1);
    expect(calledOnce(on)).toEqual(["onTimeout×1"]);
    expect(checkStatus.mock.calls.filter(([, t]) => t === "NEW")).toHaveLength(120);
  });

  it("never asks while an answer is outstanding, so a slow 'pending' cannot time out a later 'paid'", async () => {
    // The 119th check hangs for 10 s; the 120th, asked only after it, says paid.
    const answers: ((status: number) => void)[] = [];
    const checkStatus = vi.fn(
      () =>
        new Promise<number>((resolve) => {
          if (answers.length === 118) answers.push(resolve);
          else {
            answers.push(resolve);
            resolve(answers.length === 120 ? 1 : 0);
          }
        }),
    );
    const { on } = startPoller({ tradeNo: "T1", checkStatus });
    await advance(238_000);
    expect(checkStatus).toHaveBeenCalledTimes(119);
    await advance(10_000);
    expect(checkStatus).toHaveBeenCalledTimes(119);
    expect(calledOnce(on)).toEqual([]);
    await act(async () => {
      answers[118]!(0);
      await Promise.resolve();
    });
    await advance(2000);
    expect(checkStatus).toHaveBeenCalledTimes(120);
    expect(calledOnce(on)).toEqual(["onSuccess×1"]);
  });

  it("calls the latest handlers without starting over when they change", async () => {
    const checkStatus = vi.fn().mockResolvedValueOnce(0).mockResolvedValueOnce(1);
    const { rerender, on, result } = startPoller({ tradeNo: "T1", checkStatus });
    await advance(3000);
    const later = handlers();
    rerender({ tradeNo: "T1", checkStatus, ...later });
    expect(result.current.elapsedSeconds).toBe(3);
    await advance(1000);
    expect(calledOnce(later)).toEqual(["onSuccess×1"]);
    expect(calledOnce(on)).toEqual([]);
  });

  it("stops without a handler when told to, and when the trade number goes away", async () => {
    const checkStatus = vi.fn().mockResolvedValue(0);
    const { result, rerender, on } = startPoller({ tradeNo: "T1", checkStatus });
    await advance(4000);
    act(() => result.current.stop());
    expect(result.current.polling).toBe(false);
    await advance(300_000);
    expect(checkStatus).toHaveBeenCalledTimes(2);
    expect(calledOnce(on)).toEqual([]);

    rerender({ tradeNo: "T2", checkStatus });
    await advance(2000);
    expect(checkStatus).toHaveBeenCalledTimes(3);
    rerender({ tradeNo: null, checkStatus });
    expect(result.current).toMatchObject({ polling: false, elapsedSeconds: 0 });
    await advance(300_000);
    expect(checkStatus).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["no trade number", { tradeNo: null }],
    ["a blank trade number", { tradeNo: "  " }],
    ["no auth data", { tradeNo: "T1", authData: " " }],
  ])("does nothing with %s", async (_, props: Props) => {
    const checkStatus = vi.fn().mockResolvedValue(1);
    const { result, on } = startPoller({ ...props, checkStatus });
    await advance(10_000);
    expect(checkStatus).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ polling: false, elapsedSeconds: 0 });
    expect(calledOnce(on)).toEqual([]);
  });

  it("asks the account service by default", async () => {
    account.checkOrderStatus.mockResolvedValue(2);
    const { on } = startPoller({ tradeNo: "20240101" });
    await advance(2000);
    expect(account.checkOrderStatus).toHaveBeenCalledWith("Bearer abc", "20240101");
    expect(calledOnce(on)).toEqual(["onCancelled×1"]);
  });
});
