// @vitest-environment jsdom
// The connection screen's timed parts, on a fake clock: live speeds from the traffic stream and the
// test of the selected line.
import { act, render, screen } from "@testing-library/react";
import type { InitialEntry } from "react-router";
import { serializeLine } from "../../core/lines";
import { useSessionStore } from "../../stores/session";
import { setWindowShown } from "../../components/testSupport/windowVisibility";
import { renderTree } from "../login/testing";
import { HomeDepsContext } from "./homeDeps";
import { HomeScreen } from "./HomeScreen";
import { HK, homeWorld, JP, preferReducedMotion, type HomeWorld, type WorldOptions } from "./testing";

vi.mock("../profile/ProfileTab", () => ({ ProfileTab: () => <section aria-label="我的" /> }));

function renderHome(world: HomeWorld, initial: InitialEntry = "/") {
  const tree = renderTree(
    {
      "/": (
        <HomeDepsContext.Provider value={world.deps}>
          <HomeScreen />
        </HomeDepsContext.Provider>
      ),
    },
    initial,
    world.client,
  );
  return render(tree.element);
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const connected: WorldOptions = { connection: { running: true, phase: "connected" } };
const speedText = (direction: "up" | "down") =>
  document.querySelector(`.speed-${direction}`)?.textContent ?? null;

describe("connection screen, timed parts", { timeout: 20_000 }, () => {
  beforeEach(() => {
    vi.useFakeTimers();
    sessionStorage.clear();
    preferReducedMotion();
  });
  afterEach(() => {
    setWindowShown(true);
    vi.useRealTimers();
  });

  describe("live speeds", () => {
    it("shows the stream's speeds at most once a second, the latest winning", async () => {
      const world = homeWorld(connected);
      renderHome(world);
      await advance(0);
      expect(world.streams.opened).toBe(1);
      expect(speedText("up")).toBe("0 B/s");

      act(() => world.streams.send({ up: 1024, down: 2.5 * 1024 * 1024 }));
      expect(speedText("up")).toBe("1.00 kB/s");
      expect(speedText("down")).toBe("2.50 MB/s");

      // A burst of messages within the next second changes the texts once, to the last values.
      const changes: string[] = [];
      const observer = new MutationObserver(() => changes.push(speedText("up") ?? ""));
      observer.observe(document.querySelector(".speed-up") as Node, {
        characterData: true,
        childList: true,
        subtree: true,
      });
      for (let i = 1; i <= 40; i += 1) {
        act(() => world.streams.send({ up: 2048 * i, down: 0 }));
        await advance(20);
      }
      expect(speedText("up")).toBe("1.00 kB/s");
      await advance(200);
      await act(() => Promise.resolve());
      observer.disconnect();
      expect(speedText("up")).toBe("80.0 kB/s");
      expect(speedText("down")).toBe("0 B/s");
      expect(new Set(changes)).toEqual(new Set(["80.0 kB/s"]));
    });

    it("ignores messages that do not parse", async () => {
      const world = homeWorld(connected);
      renderHome(world);
      await advance(0);
      act(() => world.streams.send({ up: 5, down: 6 }));
      await advance(1000);
      act(() => world.streams.send("garbage"));
      await advance(1000);
      expect([speedText("up"), speedText("down")]).toEqual(["5 B/s", "6 B/s"]);
    });

    it("reopens a dropped stream after 1500 ms", async () => {
      const world = homeWorld(connected);
      renderHome(world);
      await advance(0);
      act(() => world.streams.drop());
      await advance(1499);
      expect(world.streams.opened).toBe(1);
      await advance(1);
      expect(world.streams.opened).toBe(2);
      act(() => world.streams.send({ up: 0, down: 3000 }));
      expect(speedText("down")).toBe("2.93 kB/s");
    });

    it("closes the stream on disconnect and shows 0 B/s without reopening", async () => {
      const world = homeWorld(connected);
      renderHome(world);
      await advance(0);
      act(() => world.streams.send({ up: 4096, down: 8192 }));
      expect(speedText("up")).toBe("4.00 kB/s");
      world.setConnection({ running: false, phase: "idle" });
      await advance(5000);
      expect(world.streams.isOpen).toBe(false);
      expect(world.streams.opened).toBe(1);
      expect([speedText("up"), speedText("down")]).toEqual(["0 B/s", "0 B/s"]);
    });

    it("closes the stream while the window is hidden and opens it again when shown", async () => {
      const world = homeWorld(connected);
      renderHome(world);
      await advance(0);
      act(() => world.streams.send({ up: 4096, down: 8192 }));
      act(() => setWindowShown(false));
      await advance(60_000);
      expect(world.streams.isOpen).toBe(false);
      expect(world.streams.opened).toBe(1);
      act(() => setWindowShown(true));
      await advance(0);
      expect(world.streams.opened).toBe(2);
      act(() => world.streams.send({ up: 0, down: 3000 }));
      expect(speedText("down")).toBe("2.93 kB/s");
    });

    it("opens no stream while disconnected", async () => {
      const world = homeWorld();
      renderHome(world);
      await advance(3000);
      expect(world.streams.opened).toBe(0);
      expect(speedText("up")).toBe("0 B/s");
    });
  });

  describe("the selected line's test", () => {
    const fromLineList = (lineId: number): InitialEntry => ({
      pathname: "/",
      state: { tab: "home", urlTestLineId: lineId },
    });

    it("tests a line chosen in the list once the switch is done, retrying 600 ms apart", async () => {
      const world = homeWorld({ connection: { running: true, connecting: true, phase: "setClashMode" } });
      world.urlTestResults = ["timeout", new Error("Clash API 不可用，请确认 VPN 已连接"), 88];
      renderHome(world, fromLineList(JP.id));
      await advance(0);
      // The switch is still running and the old line is still stored.
      expect(world.urlTests).toHaveLength(0);
      expect(screen.queryByText("检测中…")).not.toBeInTheDocument();

      act(() => useSessionStore.setState({ selectedLineJson: serializeLine(JP) }));
      expect(screen.getByText("检测中…")).toBeInTheDocument();
      world.setConnection({ connecting: false, phase: "connected" });
      await advance(0);
      expect(world.urlTests.map((l) => l.id)).toEqual([JP.id]);
      await advance(599);
      expect(world.urlTests).toHaveLength(1);
      await advance(1);
      expect(world.urlTests).toHaveLength(2);
      await advance(600);
      expect(world.urlTests).toHaveLength(3);
      expect(screen.getByText("可用")).toBeInTheDocument();
      expect(screen.getByRole("button", { name: /^当前线路，日本 01，URL 检测可用，/ })).toBeInTheDocument();
      // The established connection did not start a second test of the same line.
      await advance(10_000);
      expect(world.urlTests).toHaveLength(3);
    });

    it("ends uncertain after three failed attempts and keeps that result for the page", async () => {
      const world = homeWorld(connected);
      world.urlTestResults = ["timeout"];
      const first = renderHome(world);
      await advance(0);
      expect(screen.getByText("检测中…")).toBeInTheDocument();
      await advance(1200);
      expect(world.urlTests).toHaveLength(3);
      expect(screen.getByText("不确定可用")).toBeInTheDocument();
      first.unmount();

      // Back from the line list while disconnected: no test, the cached result shows.
      world.setConnection({ running: false, phase: "idle" });
      renderHome(world, fromLineList(HK.id));
      await advance(0);
      expect(world.urlTests).toHaveLength(3);
      expect(screen.getByText("不确定可用")).toBeInTheDocument();
    });

    it("shows no status for a line chosen while disconnected that was never tested", async () => {
      const world = homeWorld();
      renderHome(world, fromLineList(HK.id));
      await advance(0);
      expect(world.urlTests).toHaveLength(0);
      expect(screen.queryByText("检测中…")).not.toBeInTheDocument();
      expect(screen.getByRole("button", { name: /^当前线路，香港 01，shadowsocks/ })).toBeInTheDocument();
    });

    it("tests when the connection becomes established and again every five minutes", async () => {
      const world = homeWorld();
      renderHome(world);
      await advance(0);
      expect(world.urlTests).toHaveLength(0);
      world.setConnection({ running: true, phase: "connected" });
      await advance(0);
      expect(world.urlTests).toHaveLength(1);
      expect(screen.getByText("可用")).toBeInTheDocument();
      await advance(5 * 60 * 1000 - 1);
      expect(world.urlTests).toHaveLength(1);
      await advance(1);
      expect(world.urlTests).toHaveLength(2);
    });

    it("tests nothing while the window is hidden; a test that fell due runs as soon as it is shown", async () => {
      const world = homeWorld();
      renderHome(world);
      await advance(0);
      world.setConnection({ running: true, phase: "connected" });
      await advance(0);
      expect(world.urlTests).toHaveLength(1);
      act(() => setWindowShown(false));
      await advance(20 * 60 * 1000);
      expect(world.urlTests).toHaveLength(1);
      act(() => setWindowShown(true));
      await advance(0);
      expect(world.urlTests).toHaveLength(2);
      // Shown again within five minutes of the last test: nothing more until they have passed.
      act(() => setWindowShown(false));
      act(() => setWindowShown(true));
      await advance(0);
      expect(world.urlTests).toHaveLength(2);
      await advance(5 * 60 * 1000);
      expect(world.urlTests).toHaveLength(3);
    });

    it("tests once per connection and line: showing the tab again shows the result, a new connection tests again", async () => {
      const world = homeWorld(connected);
      const first = renderHome(world);
      await advance(0);
      expect(world.urlTests).toHaveLength(1);
      expect(screen.getByText("可用")).toBeInTheDocument();
      first.unmount();

      // The tab shown again over the same connection.
      const again = renderHome(world);
      await advance(10_000);
      expect(world.urlTests).toHaveLength(1);
      expect(screen.getByText("可用")).toBeInTheDocument();
      again.unmount();

      // A new engine run (reconnected while the tab was away): tested again.
      world.engineRun = "run-2";
      renderHome(world);
      await advance(0);
      expect(world.urlTests).toHaveLength(2);
    });

    it("stops when the connection ends between attempts and goes back to the cached result", async () => {
      const world = homeWorld(connected);
      world.urlTestResults = ["error"];
      renderHome(world);
      await advance(0);
      expect(world.urlTests).toHaveLength(1);
      // The connection ends between attempts: the run stops and the status goes back to the
      // cached result (none yet).
      world.setConnection({ running: false, phase: "idle" });
      await advance(5000);
      expect(world.urlTests).toHaveLength(1);
      expect(screen.queryByText("检测中…")).not.toBeInTheDocument();
      expect(screen.queryByText("不确定可用")).not.toBeInTheDocument();
    });
  });
});
