// @vitest-environment jsdom
import { QueryObserver } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { setWindowShown } from "../components/testSupport/windowVisibility";
import { invalidateSubscribe } from "./cache";
import { createAppQueryClient } from "./queryClient";
import { pageWork, useWindowShown, windowShown, type PageWork } from "./windowVisibility";

afterEach(() => setWindowShown(true));

describe("what the page does while its window is hidden", () => {
  it.each<[string, boolean, PageWork]>([
    [
      "shown: everything",
      true,
      {
        trafficStream: true,
        animations: true,
        screenRefresh: true,
        countdowns: true,
        queryRefetch: true,
        paymentPolling: true,
      },
    ],
    [
      "hidden: only what the connection and a payment in progress need",
      false,
      {
        trafficStream: false,
        animations: false,
        screenRefresh: false,
        countdowns: false,
        queryRefetch: false,
        paymentPolling: true,
      },
    ],
  ])("%s", (_name, shown, work) => {
    expect(pageWork(shown)).toEqual(work);
  });

  it("follows the document's visibility and re-renders on each change", () => {
    function Probe() {
      return <p>{useWindowShown() ? "shown" : "hidden"}</p>;
    }
    render(<Probe />);
    expect(screen.getByText("shown")).toBeInTheDocument();
    act(() => setWindowShown(false));
    expect(windowShown()).toBe(false);
    expect(screen.getByText("hidden")).toBeInTheDocument();
    act(() => setWindowShown(true));
    expect(screen.getByText("shown")).toBeInTheDocument();
  });

  it("only marks a read stale while hidden; showing the window refetches it", async () => {
    const client = createAppQueryClient();
    client.mount(); // as the app's provider does: the cache follows focus
    let fetches = 0;
    const observer = new QueryObserver(client, {
      queryKey: ["subscribe", "auth-a"],
      queryFn: () => Promise.resolve(++fetches),
    });
    const stop = observer.subscribe(() => undefined);
    await vi.waitFor(() => expect(client.getQueryState(["subscribe", "auth-a"])?.status).toBe("success"));
    expect(fetches).toBe(1);

    setWindowShown(false);
    invalidateSubscribe("auth-a", client);
    await new Promise((r) => setTimeout(r, 20));
    expect(fetches).toBe(1);
    expect(client.getQueryState(["subscribe", "auth-a"])?.isInvalidated).toBe(true);

    setWindowShown(true);
    await vi.waitFor(() => expect(fetches).toBe(2));

    // Shown, the same call refetches at once.
    invalidateSubscribe("auth-a", client);
    await vi.waitFor(() => expect(fetches).toBe(3));
    stop();
    client.unmount();
  });
});
