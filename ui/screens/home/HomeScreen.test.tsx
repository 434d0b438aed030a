// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import * as account from "../../account";
import type { InitialEntry } from "react-router";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { renderTree } from "../login/testing";
import { HomeDepsContext } from "./homeDeps";
import { HomeScreen } from "./HomeScreen";
import {
  findNotice,
  homeWorld,
  preferReducedMotion,
  subscription,
  type HomeWorld,
  type WorldOptions,
} from "./testing";

vi.mock(import("../../account"), async (original) => ({
  ...(await original()),
  getSubscribe: vi.fn(() => new Promise<never>(() => undefined)),
}));

vi.mock("../profile/ProfileTab", () => ({
  ProfileTab: () => <section aria-label="我的">profile tab</section>,
}));

const GB = 1024 ** 3;

function renderHome(world: HomeWorld, initial: InitialEntry = "/", element: ReactNode = <HomeScreen />) {
  const tree = renderTree(
    { "/": <HomeDepsContext.Provider value={world.deps}>{element}</HomeDepsContext.Provider> },
    initial,
    world.client,
  );
  return render(tree.element);
}

function setup(options: WorldOptions = {}, initial: InitialEntry = "/") {
  const world = homeWorld(options);
  const view = renderHome(world, initial);
  return { world, view };
}

const connectButton = () => screen.getByRole("button", { name: /^(连接|连接中…|断开连接)$/ });

describe("connection screen", { timeout: 20_000 }, () => {
  beforeEach(() => {
    sessionStorage.clear();
    preferReducedMotion();
  });

  it("asks for the engine's status on entering", () => {
    const { world } = setup();
    expect(world.calls).toContain("refreshStatus");
  });

  describe("the connect control", () => {
    it("connects, says so, and disconnects on the next press", async () => {
      const { world } = setup();
      fireEvent.click(screen.getByRole("button", { name: "连接" }));
      await findNotice("VPN连接成功");
      expect(screen.getByText("已连接")).toBeInTheDocument();
      expect(screen.getByText("点击可立即断开连接")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "断开连接" }));
      await findNotice("VPN连接已关闭");
      expect(world.calls.filter((c) => c === "connect" || c === "disconnect")).toEqual([
        "connect",
        "disconnect",
      ]);
      expect(screen.getByText("点击建立加密通道，保护您的网络流量")).toBeInTheDocument();
    });

    it("reads the state the button shows as its description once connected", () => {
      setup({ connection: { running: true, phase: "connected" } });
      expect(connectButton()).toHaveAccessibleName("断开连接");
      expect(connectButton()).toHaveAccessibleDescription("已连接");
    });

    it("is disabled while connecting and shows the connecting label", () => {
      setup({ connection: { connecting: true, phase: "fetchSubscribe" } });
      expect(connectButton()).toHaveAccessibleName("连接中…");
      expect(connectButton()).toBeDisabled();
    });

    it.each([
      ["an expired plan", subscription({ isActive: false }), "套餐已到期，请续费"],
      [
        "an expired plan with traffic left",
        subscription({ isActive: false, downloadBytes: 0 }),
        "套餐已到期，请续费",
      ],
      ["exhausted traffic", subscription({ downloadBytes: 99 * GB }), "流量已耗尽，请重置流量或更换套餐"],
    ])("refuses to connect with %s", async (_case, sub, text) => {
      const { world } = setup({ sub });
      fireEvent.click(connectButton());
      await findNotice(text, "error");
      expect(world.calls).not.toContain("connect");
    });

    it("does not block while the subscription is not loaded", () => {
      const { world } = setup({ sub: null });
      fireEvent.click(connectButton());
      expect(world.calls).toContain("connect");
    });

    it("shows a failed connect's message from the store, and nothing else", async () => {
      const { world } = setup({ line: null });
      useConnectionStore.setState({
        connect: () => {
          world.calls.push("connect");
          useConnectionStore.setState({ phase: "error", errorMessage: "请先选择线路" });
          return Promise.reject(new Error("请先选择线路"));
        },
      });
      fireEvent.click(connectButton());
      await findNotice("请先选择线路", "error");
      expect(screen.queryByText("VPN连接成功")).not.toBeInTheDocument();
    });

    it("shows every new message of the connection store", async () => {
      const { world } = setup();
      world.setConnection({ errorMessage: "线路热切换未生效" });
      await findNotice("线路热切换未生效", "error");
    });

    it("keeps a failure from before the screen was there (the connect at start-up) on the connect card until the next action", async () => {
      const failure = "连接失败：sing-box 启动超时";
      const { world } = setup({
        connection: { running: false, connecting: false, phase: "error", errorMessage: failure },
      });
      const line = () => screen.queryByText(failure, { selector: ".connect-error" });
      expect(line()).toBeInTheDocument();
      expect(connectButton()).toHaveAccessibleDescription(failure);
      // It lasts: no notice timer takes it away.
      await act(() => new Promise((resolve) => setTimeout(resolve, 3000)));
      expect(line()).toBeInTheDocument();
      // The next action clears the message as it starts.
      world.setConnection({ errorMessage: null, connecting: true, phase: "fetchSubscribe" });
      expect(line()).not.toBeInTheDocument();
    });
  });

  describe("the line card and switches", () => {
    it("offers to choose a line when none is selected, with both switches disabled", () => {
      setup({ line: null });
      const card = screen.getByRole("button", { name: "当前线路，尚未选择，选择线路" });
      expect(card).toHaveTextContent("选择线路");
      expect(screen.getByRole("switch", { name: "全局模式" })).toBeDisabled();
      expect(screen.getByRole("switch", { name: "TUN 模式" })).toBeDisabled();
      fireEvent.click(card);
      expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/lines");
    });

    it("names the selected line, its meta text and state", () => {
      setup();
      expect(
        screen.getByRole("button", {
          name: "当前线路，香港 01，shadowsocks · 香港 · 1X，状态在线，选择线路",
        }),
      ).toBeInTheDocument();
    });

    it("disables the switches while connecting", () => {
      setup({ connection: { connecting: true } });
      expect(screen.getByRole("switch", { name: "全局模式" })).toBeDisabled();
      expect(screen.getByRole("switch", { name: "TUN 模式" })).toBeDisabled();
    });

    it("switches global mode while disconnected without touching the engine", async () => {
      const { world } = setup();
      expect(screen.getByText("现在是智能模式")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("switch", { name: "全局模式" }));
      await findNotice("全局模式已开启");
      expect(screen.getByText("已启动全局模式")).toBeInTheDocument();
      expect(world.calls).toContain("setClashGlobal(true)");
      expect(world.calls.some((c) => c.startsWith("applyGlobalMode"))).toBe(false);
    });

    it("applies global mode while connected; a failure shows the store's message and keeps the old value", async () => {
      const { world } = setup({ connection: { running: true, phase: "connected" }, clashGlobal: true });
      useConnectionStore.setState({
        applyGlobalMode: (on) => {
          world.calls.push(`applyGlobalMode(${on})`);
          // The orchestrator sets the stored flag back and keeps the message.
          useSessionStore.setState({ clashGlobal: !on });
          useConnectionStore.setState({
            phase: "error",
            errorMessage: "切换代理模式为 Rule 失败，请断开后重连",
          });
          return Promise.reject(new Error("x"));
        },
      });
      const toggle = screen.getByRole("switch", { name: "全局模式" });
      fireEvent.click(toggle);
      await findNotice("切换代理模式为 Rule 失败，请断开后重连", "error");
      expect(world.calls).toEqual(
        expect.arrayContaining(["setClashGlobal(false)", "applyGlobalMode(false)"]),
      );
      expect(toggle).toBeChecked();
      expect(screen.queryByText("智能模式已开启")).not.toBeInTheDocument();
    });

    it("turns TUN mode on and off while connected", async () => {
      const { world } = setup({ connection: { running: true, phase: "connected" } });
      fireEvent.click(screen.getByRole("switch", { name: "TUN 模式" }));
      await findNotice("TUN 模式已开启");
      fireEvent.click(screen.getByRole("switch", { name: "TUN 模式" }));
      await findNotice("TUN 模式已关闭");
      expect(world.calls).toEqual(
        expect.arrayContaining([
          "setTunMode(true)",
          "applyTunMode(true)",
          "setTunMode(false)",
          "applyTunMode(false)",
        ]),
      );
    });

    it("has no TUN card where the platform has no TUN mode", () => {
      setup({ platform: "other" });
      expect(screen.queryByRole("switch", { name: "TUN 模式" })).not.toBeInTheDocument();
    });

    it("on Windows without administrator rights asks to relaunch elevated", async () => {
      const { world } = setup({ platform: "windows" });
      fireEvent.click(screen.getByRole("switch", { name: "TUN 模式" }));
      const dialog = await screen.findByRole("dialog", { name: "需要管理员权限" });
      expect(dialog).toHaveTextContent("需要重启软件并得到您的提权");
      expect(world.calls).not.toContain("setTunMode(true)");
      fireEvent.click(within(dialog).getByRole("button", { name: "重启并提权" }));
      await waitFor(() => expect(world.deps.relaunchAsAdmin).toHaveBeenCalled());
      expect(world.calls).toEqual(["refreshStatus", "setTunMode(true)", "markTunConnectPending"]);
    });

    it("shows a failed elevated relaunch", async () => {
      const { world } = setup({ platform: "windows" });
      vi.mocked(world.deps.relaunchAsAdmin).mockRejectedValue(new Error(""));
      fireEvent.click(screen.getByRole("switch", { name: "TUN 模式" }));
      fireEvent.click(await screen.findByRole("button", { name: "重启并提权" }));
      await findNotice("提权重启失败", "error");
    });

    it("cancels the elevation dialog without changes", async () => {
      const { world } = setup({ platform: "windows" });
      fireEvent.click(screen.getByRole("switch", { name: "TUN 模式" }));
      fireEvent.click(await screen.findByRole("button", { name: "取消" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
      expect(world.calls).toEqual(["refreshStatus"]);
    });
  });

  describe("the local inbounds", () => {
    const tunConfig = JSON.stringify({
      inbounds: [
        { type: "tun", interface_name: "ORVYNJS-TUN" },
        { type: "socks", listen_port: 33210 },
        { type: "http", listen_port: 33211 },
      ],
    });

    it("lists the TUN interface and the SOCKS and HTTP ports in TUN mode", async () => {
      const world = homeWorld({ connection: { running: true, phase: "connected" }, tunMode: true });
      vi.mocked(world.deps.readSingboxConfig).mockResolvedValue(tunConfig);
      renderHome(world);
      const card = await screen.findByRole("region", { name: "本地入站" });
      expect(
        within(card)
          .getAllByRole("listitem")
          .map((i) => i.textContent),
      ).toEqual(["虚拟网卡TUN", "33210SOCKS", "33211HTTP"]);
      expect(card).not.toHaveTextContent("15490");
    });

    it("shows none when not connected or when the configuration cannot be read", async () => {
      const world = homeWorld();
      vi.mocked(world.deps.readSingboxConfig).mockRejectedValue(new Error("no such file"));
      renderHome(world);
      expect(world.deps.readSingboxConfig).not.toHaveBeenCalled();
      world.setConnection({ running: true, phase: "connected" });
      await waitFor(() => expect(world.deps.readSingboxConfig).toHaveBeenCalled());
      expect(screen.queryByRole("region", { name: "本地入站" })).not.toBeInTheDocument();
    });
  });

  describe("the traffic card", () => {
    it("shows remaining, percent, used of total and the next reset, and opens the details", () => {
      setup({ sub: subscription({ nextResetAtMillis: new Date(2025, 5, 12, 8, 0).getTime() }) });
      expect(screen.getByText("剩余可用")).toBeInTheDocument();
      expect(screen.getByText("94.0")).toBeInTheDocument();
      expect(screen.getByText("剩余 94%")).toBeInTheDocument();
      expect(screen.getByText("已用 6.0 GB / 100 GB")).toBeInTheDocument();
      expect(screen.getByText("下次重置：2025-06-12 08:00")).toBeInTheDocument();
      fireEvent.click(screen.getByText("剩余可用"));
      expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/traffic");
    });

    it("opens the traffic details with Enter on the card", () => {
      setup();
      const card = screen.getByText("剩余可用").closest('[role="button"]') as HTMLElement;
      card.focus();
      fireEvent.keyDown(card, { key: "Enter" });
      expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/traffic");
    });

    it("marks an empty allowance in red and offers the reset", () => {
      setup({ sub: subscription({ downloadBytes: 99 * GB }) });
      expect(screen.getByText("0.00").closest("span")).toHaveStyle({ color: "#FF2C2C" });
      expect(screen.getByText("剩余 0%")).toHaveStyle({ color: "#C62828" });
      fireEvent.click(screen.getByRole("button", { name: "重置流量" }));
      const target = screen.getByTestId("elsewhere");
      expect(target).toHaveAttribute("data-path", "/plan");
      expect(JSON.parse(target.textContent ?? "null")).toEqual({
        renew: { planId: 2, periodKey: "reset_price" },
      });
    });

    it("shows the expiry in red with a renewal for an expired plan", () => {
      setup({ sub: subscription({ isActive: false, expireDateLabel: "2025-01-31" }) });
      expect(screen.getByText("已于 2025-01-31 到期")).toHaveStyle({ color: "#C62828" });
      fireEvent.click(screen.getByRole("button", { name: "续费" }));
      expect(JSON.parse(screen.getByTestId("elsewhere").textContent ?? "null")).toEqual({
        renew: { planId: 2, periodKey: null },
      });
    });

    it("shows a spinner while the subscription loads and -- when it cannot be read", async () => {
      let fail: (error: Error) => void = () => undefined;
      vi.mocked(account.getSubscribe).mockImplementation(
        () => new Promise((_resolve, reject) => (fail = reject)),
      );
      setup({ sub: null });
      expect(screen.getByRole("progressbar", { name: "正在载入流量" })).toBeInTheDocument();
      act(() => fail(new Error("HTTP 502")));
      expect(await screen.findByText("--")).toBeInTheDocument();
    });
  });

  describe("a session the service refused", () => {
    it("ends it from the network tab: disconnects first, signs out, goes to sign-in", async () => {
      vi.mocked(account.getSubscribe).mockRejectedValueOnce(
        new account.PassportApiError("未登录或登陆已过期", 403),
      );
      const world = homeWorld({ sub: null, connection: { running: true, phase: "connected" } });
      useSessionStore.setState({
        logout: () => {
          world.calls.push("logout");
          return Promise.resolve();
        },
      });
      renderHome(world);
      await waitFor(() =>
        expect(world.calls.filter((c) => c === "disconnect" || c === "logout")).toEqual([
          "disconnect",
          "logout",
        ]),
      );
      await waitFor(() => expect(screen.getByTestId("elsewhere")).toHaveAttribute("data-path", "/login"));
    });
  });

  describe("tabs", () => {
    it("switches to the account tab and keeps it for the page session", () => {
      const { view } = setup();
      fireEvent.click(screen.getByRole("button", { name: "我的" }));
      expect(screen.getByRole("region", { name: "我的" })).toHaveTextContent("profile tab");
      expect(sessionStorage.getItem("index-bottom-tab")).toBe("1");
      view.unmount();
      renderHome(homeWorld());
      expect(screen.getByRole("region", { name: "我的" })).toBeInTheDocument();
    });

    it.each([
      [{ tab: "home" }, "1", "网络"],
      [{ tab: "profile" }, "0", "我的"],
    ])("follows the navigation state %j", (state, stored, shown) => {
      sessionStorage.setItem("index-bottom-tab", stored);
      setup({}, { pathname: "/", state });
      expect(screen.getByRole("region", { name: shown })).toBeInTheDocument();
    });
  });

  it("offers a newer version above the navigation on the network tab", () => {
    const world = homeWorld();
    world.client.setQueryData(["appVersion", "tok-1"], {
      version: "6.2.0",
      downloadUrl: "https://dl.orvyn.test/a.dmg",
    });
    renderHome(world);
    expect(screen.getByText("请立即下载最新版本 V6.2.0")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "我的" }));
    expect(screen.queryByText("请立即下载最新版本 V6.2.0")).not.toBeInTheDocument();
  });

  describe("refresh", () => {
    it("refetches the account reads and the engine status from the hidden button", async () => {
      const { world } = setup();
      const refetch = vi.spyOn(world.client, "refetchQueries").mockResolvedValue();
      fireEvent.click(screen.getByRole("button", { name: "刷新首页" }));
      await findNotice("已更新");
      expect(refetch.mock.calls.map(([filters]) => filters?.queryKey)).toEqual([
        ["subscribe", "auth-1"],
        ["appVersion", "tok-1"],
        ["userNotices", "auth-1"],
      ]);
      expect(world.calls.filter((c) => c === "refreshStatus")).toHaveLength(2);
    });

    it("shows a failed refresh", async () => {
      const { world } = setup();
      vi.spyOn(world.client, "refetchQueries").mockRejectedValue(new Error(""));
      fireEvent.click(screen.getByRole("button", { name: "刷新首页" }));
      await findNotice("刷新失败", "error");
    });

    it.each([
      ["a relay failure", new account.PassportApiError("connect_failed: Connection refused"), "刷新失败"],
      ["a bare HTTP status", new account.PassportApiError("HTTP 502", 502), "刷新失败"],
      ["a transport error", new TypeError("Failed to fetch"), "刷新失败"],
      [
        "the service's own words",
        new account.PassportApiError("服务维护中，请稍后再试"),
        "服务维护中，请稍后再试",
      ],
    ])("says a failed refresh readably: %s", async (_what, error, text) => {
      const { world } = setup();
      vi.spyOn(world.client, "refetchQueries").mockRejectedValue(error);
      fireEvent.click(screen.getByRole("button", { name: "刷新首页" }));
      await findNotice(text, "error");
    });
  });

  it("shows each notice's title and content", () => {
    setup({
      notices: [
        { id: 1, title: "春节期间客服安排", content: "春节期间客服回复可能延迟。\n祝您新年快乐！" },
        { id: 2, title: "新增新加坡线路", content: "" },
      ],
    });
    const notices = screen.getByRole("region", { name: "公告" });
    expect(
      within(notices)
        .getAllByRole("article")
        .map((a) => a.textContent),
    ).toEqual(["春节期间客服安排春节期间客服回复可能延迟。 祝您新年快乐！", "新增新加坡线路"]);
  });

  it("links the service's web site", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    setup();
    fireEvent.click(screen.getByRole("button", { name: "www.orvyn.test" }));
    expect(open).toHaveBeenCalledWith("https://www.orvyn.test/", "_blank", "noopener,noreferrer");
    open.mockRestore();
  });
});
