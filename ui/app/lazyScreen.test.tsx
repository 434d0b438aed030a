// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { lazyScreen } from "./lazyScreen";

const Screen = () => <h1>线路</h1>;

describe("lazyScreen", () => {
  it("loads the code once, and a preloaded screen renders without the fallback", async () => {
    const load = vi.fn(() => Promise.resolve(Screen));
    const lazy = lazyScreen(load);
    await Promise.all([lazy.preload(), lazy.preload()]);
    render(
      <Suspense fallback={<p>loading</p>}>
        <lazy.Component />
      </Suspense>,
    );
    expect(screen.getByRole("heading")).toHaveTextContent("线路");
    expect(screen.queryByText("loading")).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows the fallback until the code is there, then the screen", async () => {
    let arrive: (c: typeof Screen) => void = () => undefined;
    const lazy = lazyScreen(() => new Promise((resolve) => (arrive = resolve)));
    render(
      <Suspense fallback={<p>loading</p>}>
        <lazy.Component />
      </Suspense>,
    );
    expect(screen.getByText("loading")).toBeInTheDocument();
    arrive(Screen);
    expect(await screen.findByRole("heading")).toHaveTextContent("线路");
  });

  it("tries a failed load again when the screen is asked for next", async () => {
    const load = vi
      .fn<() => Promise<typeof Screen>>()
      .mockRejectedValueOnce(new Error("chunk missing"))
      .mockResolvedValueOnce(Screen);
    const lazy = lazyScreen(load);
    await expect(lazy.preload()).rejects.toThrow("chunk missing");
    await lazy.preload();
    render(<lazy.Component />);
    expect(screen.getByRole("heading")).toHaveTextContent("线路");
    expect(load).toHaveBeenCalledTimes(2);
  });
});
