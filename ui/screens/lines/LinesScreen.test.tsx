// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { PassportApiError } from "../../account";
import { serializeLine } from "../../core/lines";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { findNotice, subscription } from "../home/testing";
import { renderTree } from "../login/testing";
import { LinesDepsContext } from "./linesDeps";
import { LinesScreen } from "./LinesScreen";
import { LINES, line, linesWorld, type LinesWorld } from "./testing";
import { installPointerEvents } from "../../components/testSupport/pointerEvents";

installPointerEvents();

function renderLines(world: LinesWorld) {
  const tree = renderTree(
    {
      "/lines": (
        <LinesDepsContext.Provider value={world.linesDeps}>
          <LinesScreen />
        </LinesDepsContext.Provider>
      ),
    },
    "/lines",
    world.client,
  );
  return render(tree.element);
}

async function setup(options: Parameters<typeof linesWorld>[0] = {}) {
  const world = linesWorld(options);
  world.client.setQueryData(["userPlans", "auth-1"], []);
  world.client.setQueryData(["userOrders", "auth-1"], []);
  const view = renderLines(world);
  await act(() => Promise.resolve());
  return { world, view };
}

const rowNames = () =>
  within(screen.getByRole("list", { name: "可用线路" }))
    .getAllByRole("button")
    .map((row) => row.getAttribute("aria-label")?.split("，")[0]);

describe("line list", { timeout: 20_000 }, () => {
  it("loads the lines with region tabs; a tag sorts its lines", async () => {
    const user = userEvent.setup();
    await setup();
    expect(await screen.findByRole("list", { name: "可用线路" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "选择线路" })).toBeInTheDocument();
    const tabs = screen.getByRole("tablist", { name: "线路地区分类" });
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["全部", "IPv6", "新加坡", "日本", "美国", "香港"]);
    expect(rowNames()).toEqual(["香港 01", "日本 01", "美国 01", "新加坡 01", "日本 02 IPv6"]);

    await user.click(within(tabs).getByRole("tab", { name: "日本" }));
    // Same region: type ignoring case decides (Hysteria2 before shadowsocks).
    expect(rowNames()).toEqual(["日本 02 IPv6", "日本 01"]);
    await user.keyboard("{ArrowRight}");
    expect(within(tabs).getByRole("tab", { name: "美国" })).toHaveAttribute("aria-selected", "true");
    expect(rowNames()).toEqual(["美国 01"]);
    await user.keyboard("{Home}");
    expect(rowNames()).toHaveLength(5);
    await user.keyboard("{End}");
    expect(rowNames()).toEqual(["香港 01"]);
  });

  it("labels each row and marks the selected line", async () => {
    await setup();
    const list = await screen.findByRole("list", { name: "可用线路" });
    expect(
      within(list).getByRole("button", { name: "香港 01，shadowsocks · 香港 · 1X，在线，目前选中的线路" }),
    ).toBeInTheDocument();
    expect(
      within(list).getByRole("button", { name: "新加坡 01，shadowsocks · 新加坡 · 2X，离线，未选中" }),
    ).toBeInTheDocument();
  });

  it("moves the focus between rows with the arrow keys, Home and End", async () => {
    const user = userEvent.setup();
    await setup();
    const rows = within(await screen.findByRole("list", { name: "可用线路" })).getAllByRole("button");
    rows[0]?.focus();
    await user.keyboard("{ArrowUp}");
    expect(rows[0]).toHaveFocus();
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(rows[2]).toHaveFocus();
    await user.keyboard("{End}");
    expect(rows[4]).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(rows[4]).toHaveFocus();
    await user.keyboard("{Home}");
    expect(rows[0]).toHaveFocus();
  });

  it("chooses a line: home with the line to test, and the line switch", async () => {
    const { world } = await setup();
    fireEvent.click(await screen.findByRole("button", { name: /^日本 01，/ }));
    const home = screen.getByTestId("elsewhere");
    expect(home).toHaveAttribute("data-path", "/");
    expect(JSON.parse(home.textContent ?? "null")).toEqual({ tab: "home", urlTestLineId: 12 });
    expect(world.calls).toContain(`switchLine(${serializeLine(LINES[1]!)})`);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["关闭", () => fireEvent.click(screen.getByRole("button", { name: "关闭" }))],
  ])("goes home with %s", async (_case, act) => {
    await setup();
    await screen.findByRole("list", { name: "可用线路" });
    act();
    expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/");
  });

  describe("failures and empty states", () => {
    it.each([
      ["a bare HTTP status", new PassportApiError("HTTP 502", 502), "无法取得线路列表"],
      ["a Chinese service message", new PassportApiError("您的订阅已被暂停"), "您的订阅已被暂停"],
    ])("shows %s in the error panel and retries", async (_case, error, text) => {
      const { world } = await setup({ lines: error });
      expect(await screen.findByText(text)).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "检测线路" })).toBeDisabled();
      vi.mocked(world.linesDeps.fetchUserServers).mockResolvedValue(LINES);
      fireEvent.click(screen.getByRole("button", { name: "重试" }));
      expect(await screen.findByRole("list", { name: "可用线路" })).toBeInTheDocument();
      expect(world.linesDeps.fetchUserServers).toHaveBeenCalledTimes(2);
    });

    it("ends a session the service refused: disconnects first, signs out, goes to sign-in", async () => {
      const world = linesWorld({
        lines: new PassportApiError("登录已过期", 401),
        connection: { running: true, phase: "connected" },
      });
      useSessionStore.setState({
        logout: () => {
          const { running, connecting } = useConnectionStore.getState();
          world.calls.push(`logout while ${running || connecting ? "connected" : "disconnected"}`);
          return Promise.resolve();
        },
      });
      renderLines(world);
      await waitFor(() => expect(world.calls).toContain("logout while disconnected"));
      expect(world.calls.indexOf("disconnect")).toBeLessThan(
        world.calls.indexOf("logout while disconnected"),
      );
      expect(world.calls.filter((c) => c.startsWith("logout"))).toHaveLength(1);
      await waitFor(() => expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/login"));
    });

    it("asks to sign in again without a session", async () => {
      const world = linesWorld();
      useSessionStore.setState({ authData: "" });
      renderLines(world);
      expect(await screen.findByText("尚未登录或登录已失效")).toBeInTheDocument();
      expect(world.linesDeps.fetchUserServers).not.toHaveBeenCalled();
    });

    it.each([
      ["an active subscription", "暂无线路", null, subscription()],
      [
        "no plan",
        "请先购买订阅后使用线路",
        "去购买",
        subscription({ planId: 0, isActive: false, expireDateLabel: "" }),
      ],
      [
        "an expired plan still sold",
        "订阅已过期，请续费后使用线路",
        "去续费",
        subscription({ isActive: false }),
      ],
      [
        "an expired plan no longer sold",
        "订阅已过期，请续费后使用线路",
        "去选购套餐",
        subscription({ isActive: false, planId: 7 }),
      ],
    ])("with no lines and %s shows %j with %j", async (_case, text, action, sub) => {
      const world = linesWorld({ lines: [], sub });
      world.client.setQueryData(
        ["userPlans", "auth-1"],
        [
          {
            id: 2,
            name: "标准版",
            content: "",
            tags: [],
            prices: { month_price: 2500, quarter_price: 6800 },
          },
        ],
      );
      world.client.setQueryData(
        ["userOrders", "auth-1"],
        [
          {
            tradeNo: "1",
            planId: 2,
            period: "quarter_price",
            status: 3,
            createdAtMillis: 5,
            planName: "",
            totalAmountCents: 6800,
          },
        ],
      );
      renderLines(world);
      expect(await screen.findByText(text)).toBeInTheDocument();
      if (action === null) return;
      fireEvent.click(screen.getByRole("button", { name: action }));
      const target = screen.getByTestId("elsewhere");
      expect(target).toHaveAttribute("data-path", "/plan");
      expect(JSON.parse(target.textContent ?? "null")).toEqual(
        action === "去续费" ? { renew: { planId: 2, periodKey: "quarter_price" } } : null,
      );
    });
  });

  describe("refresh", () => {
    /** A mouse pull from a row: pressed at y=100, moved down by `travel`, let go. */
    function pull(row: Element, travel: number) {
      const at = (type: string, target: EventTarget, clientY: number) =>
        act(() => {
          target.dispatchEvent(new PointerEvent(type, { clientY, button: 0, pointerId: 1 }));
        });
      at("pointerdown", row, 100);
      at("pointermove", window, 100 + travel / 2);
      at("pointermove", window, 100 + travel);
      at("pointerup", window, 100 + travel);
    }

    it.each([
      ["a full pull of 80 px", 160, true],
      ["a pull of 70 px", 140, false],
    ])("%s reloads the lines, the addresses and the account reads: %s", async (_what, travel, refreshes) => {
      const { world } = await setup();
      await screen.findByRole("list", { name: "可用线路" });
      await waitFor(() => expect(world.calls).toEqual(["lookup(ipv4)", "lookup(ipv6)"]));
      const refetch = vi.spyOn(world.client, "refetchQueries");
      const rowsBefore = vi.mocked(world.linesDeps.fetchUserServers).mock.calls.length;
      pull(screen.getAllByRole("button", { name: /^香港 01，/ })[0]!, travel);
      if (!refreshes) {
        await act(() => Promise.resolve());
        expect(world.linesDeps.fetchUserServers).toHaveBeenCalledTimes(rowsBefore);
        expect(refetch).not.toHaveBeenCalled();
        return;
      }
      await waitFor(() => expect(world.linesDeps.fetchUserServers).toHaveBeenCalledTimes(rowsBefore + 1));
      await waitFor(() => expect(world.calls.filter((c) => c.startsWith("lookup"))).toHaveLength(4));
      expect(refetch.mock.calls.map(([filters]) => filters?.queryKey)).toEqual(
        expect.arrayContaining([
          ["subscribe", "auth-1"],
          ["userOrders", "auth-1"],
          ["userPlans", "auth-1"],
        ]),
      );
    });
  });

  describe("public addresses", () => {
    it("disconnects for the lookup while connected and connects again", async () => {
      const { world } = await setup({ connection: { running: true, phase: "connected" } });
      const panel = screen.getByRole("region", { name: "当前公网 IP 地址" });
      await waitFor(() => expect(panel).toHaveTextContent("IPv4203.0.113.7IPv6不可用"));
      expect(world.calls.filter((c) => c !== "refreshStatus")).toEqual([
        "disconnect",
        "lookup(ipv4)",
        "lookup(ipv6)",
        "connect",
      ]);
    });

    it("only looks up while disconnected", async () => {
      const { world } = await setup();
      world.addresses.ipv6 = "2001:db8::7";
      await waitFor(() =>
        expect(screen.getByRole("region", { name: "当前公网 IP 地址" })).toHaveTextContent("不可用"),
      );
      expect(world.calls).toEqual(["lookup(ipv4)", "lookup(ipv6)"]);
    });

    it("reports a failed reconnect after the lookup", async () => {
      const world = linesWorld({ connection: { running: true, phase: "connected" } });
      useConnectionStore.setState({
        connect: () => {
          world.calls.push("connect");
          return Promise.reject(new Error("connect_failed: refused"));
        },
      });
      renderLines(world);
      await findNotice("IP 检测完成，但 VPN 重新连接失败", "error");
      expect(screen.getByText("203.0.113.7")).toBeInTheDocument();
    });

    it("shows 检测中… while the lookup runs", () => {
      const world = linesWorld();
      world.linesDeps.lookupPublicAddress = () => new Promise<string>(() => undefined);
      renderLines(world);
      expect(
        within(screen.getByRole("region", { name: "当前公网 IP 地址" })).getAllByText("检测中…"),
      ).toHaveLength(2);
    });
  });

  describe("IPv6 lines", () => {
    it("asks before choosing an IPv6 line on a network without IPv6", async () => {
      const { world } = await setup();
      const ipv6Row = await screen.findByRole("button", {
        name: "日本 02 IPv6，Hysteria2 · 日本，IPv6 · 1X，在线，当前网络没有 IPv6，仍可选择，未选中",
      });
      fireEvent.click(ipv6Row);
      const dialog = await screen.findByRole("dialog", { name: "当前网络没有 IPv6" });
      expect(dialog).toHaveTextContent("是否仍要继续选择这条 IPv6 线路？");
      fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
      expect(world.calls.some((c) => c.startsWith("switchLine"))).toBe(false);

      fireEvent.click(ipv6Row);
      fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "继续选择" }));
      expect(JSON.parse(screen.getByTestId("elsewhere").textContent ?? "null")).toEqual({
        tab: "home",
        urlTestLineId: 15,
      });
      expect(world.calls).toContain(`switchLine(${serializeLine(LINES[4]!)})`);
    });

    it("chooses any other line without asking", async () => {
      await setup();
      fireEvent.click(await screen.findByRole("button", { name: /^美国 01，/ }));
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
      expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/");
    });

    it("does not ask when the network has IPv6", async () => {
      const world = linesWorld();
      world.addresses.ipv6 = "2001:db8::7";
      renderLines(world);
      const row = await screen.findByRole("button", { name: /^日本 02 IPv6，/ });
      await waitFor(() => expect(screen.getByText("2001:db8::7")).toBeInTheDocument());
      expect(row).not.toHaveAccessibleName(/当前网络没有 IPv6/);
      fireEvent.click(row);
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    });
  });

  describe("testing the lines", () => {
    it("connects for the test when disconnected, shows results as they arrive and disconnects again", async () => {
      const { world } = await setup();
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("tab", { name: "香港" }));
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      expect(screen.getByRole("button", { name: "正在检测线路" })).toBeDisabled();
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      const run = world.urlTestRuns[0]!;
      expect(world.calls.slice(-2)).toEqual(["connect", "urlTestLines"]);
      expect(run.options).toMatchObject({ concurrency: 8, timeoutMs: 5000, clientToken: "tok-1" });
      // Every loaded line is tested, also those the tab hides.
      expect(run.options.lines.map((l) => l.id)).toEqual([11, 12, 13, 14, 15]);
      expect(screen.getByRole("progressbar", { name: "正在检测香港 01的线路延迟" })).toBeInTheDocument();

      act(() => run.finish(11, 87));
      expect(within(screen.getByRole("list", { name: "可用线路" })).getByText("可用")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("tab", { name: "全部" }));
      act(() => run.finish(12, "timeout"));
      expect(screen.getByText("不确定可用")).toBeInTheDocument();
      expect(screen.getByRole("progressbar", { name: "正在检测美国 01的线路延迟" })).toBeInTheDocument();

      await act(async () => {
        run.end();
        await Promise.resolve();
      });
      expect(world.calls.at(-1)).toBe("disconnect");
      expect(screen.getByRole("button", { name: "检测线路" })).toBeEnabled();
      expect(screen.queryByRole("progressbar", { name: /正在检测/ })).not.toBeInTheDocument();
    });

    it("reads each row's result as part of its name, the spinner's too", async () => {
      const { world } = await setup();
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      const row = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}，`) });
      expect(row("香港 01")).toHaveAccessibleName(/，在线，正在检测线路延迟，/);
      act(() => world.urlTestRuns[0]!.finish(11, 87));
      act(() => world.urlTestRuns[0]!.finish(12, "timeout"));
      expect(row("香港 01")).toHaveAccessibleName(/，在线，可用，/);
      expect(row("日本 01")).toHaveAccessibleName(/，在线，不确定可用，/);
      await act(async () => {
        world.urlTestRuns[0]!.end();
        await Promise.resolve();
      });
      expect(row("美国 01")).not.toHaveAccessibleName(/检测|可用/);
    });

    it("ends the temporary connection as the screen closes while the test runs", async () => {
      const { world, view } = await setup();
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      expect(useConnectionStore.getState().running).toBe(true);
      world.calls.length = 0;
      view.unmount();
      expect(world.calls).toEqual(["disconnect"]);
      expect(useConnectionStore.getState().running).toBe(false);
      // The test's own end changes nothing any more.
      await act(async () => {
        world.urlTestRuns[0]!.end(new Error("Clash API 不可用"));
        await Promise.resolve();
      });
      expect(world.calls).toEqual(["disconnect"]);
    });

    it("tests over the running connection without touching it", async () => {
      const { world } = await setup({ connection: { running: true, phase: "connected" } });
      await waitFor(() => expect(world.calls).toContain("connect")); // the address lookup's reconnect
      world.calls.length = 0;
      fireEvent.click(await screen.findByRole("button", { name: "检测线路" }));
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      await act(async () => {
        world.urlTestRuns[0]!.end();
        await Promise.resolve();
      });
      expect(world.calls).toEqual(["urlTestLines"]);
    });

    it("asks for a selected line first when disconnected without one", async () => {
      const { world } = await setup({ line: null });
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      await findNotice("请先选择一条线路后再进行线路检测", "error");
      expect(world.calls).not.toContain("connect");
      fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
      expect(screen.queryByText("请先选择一条线路后再进行线路检测")).not.toBeInTheDocument();
    });

    it("shows a failed test and a failed restore with their Chinese texts", async () => {
      const { world } = await setup();
      useConnectionStore.setState({
        disconnect: () => Promise.reject(new Error("stop_singbox failed: HTTP 500")),
      });
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      await act(async () => {
        world.urlTestRuns[0]!.end(new Error("Clash API 不可用，请确认 VPN 已连接"));
        await Promise.resolve();
      });
      // The restore's failure is the last notice.
      await findNotice("线路检测完成，但恢复断线状态失败", "error");
    });

    it("waits for a connect in progress before testing", async () => {
      const { world } = await setup({ connection: { connecting: true, phase: "startSidecar" } });
      await screen.findByRole("list", { name: "可用线路" });
      fireEvent.click(screen.getByRole("button", { name: "检测线路" }));
      await act(() => new Promise((resolve) => setTimeout(resolve, 350)));
      expect(world.urlTestRuns).toHaveLength(0);
      act(() => useConnectionStore.setState({ connecting: false, running: true, phase: "connected" }));
      await waitFor(() => expect(world.urlTestRuns).toHaveLength(1));
      expect(world.calls).not.toContain("connect");
    });
  });

  it("offers the hint about the temporary connection while disconnected", async () => {
    const user = userEvent.setup();
    await setup();
    await screen.findByRole("list", { name: "可用线路" });
    await user.hover(screen.getByRole("button", { name: "检测线路" }));
    expect(await screen.findByRole("tooltip")).toHaveTextContent("检测时会临时连接已选线路");
  });

  it("marks the selected line when only its tag is shown", async () => {
    useSessionStore.setState({ selectedLineJson: serializeLine(line(13, "🇺🇸 美国 01", ["美国"])) });
    await setup({ line: LINES[2]! });
    fireEvent.click(await screen.findByRole("tab", { name: "美国" }));
    expect(screen.getByRole("button", { name: /目前选中的线路$/ })).toHaveAccessibleName(/^美国 01，/);
  });
});
