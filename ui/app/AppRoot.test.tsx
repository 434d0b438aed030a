// @vitest-environment jsdom
// The whole page with its real wiring: hash routes, start-up and the settings store (local storage
// in a browser, the host's store facility inside the host), with a connection-store double.
import { render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";

const line = '{"id":1,"name":"香港 01","type":"vless","tags":[],"is_online":true,"rate":1}';

async function loadPage() {
  vi.resetModules(); // start-up runs once per page load: each test is a fresh page
  const { AppRoot } = await import("./AppRoot");
  // The screens load on demand; have their code ready so the waits below measure the page alone.
  await (await import("./screens")).preloadAllScreens();
  const { useConnectionStore } = await import("../stores/connectionStore");
  const bridge = await import("../host/bridge");
  const connect = vi.fn(() => Promise.resolve());
  useConnectionStore.setState({ connect });
  return { AppRoot, connect, bridge };
}

function storeInBrowser(values: Record<string, unknown>) {
  for (const [k, v] of Object.entries(values)) localStorage.setItem(`veyra:settings:${k}`, JSON.stringify(v));
}

describe("the page", () => {
  beforeEach(() => {
    localStorage.clear();
    window.location.hash = "";
  });

  it("sends a signed-out visitor of #/lines to #/login", async () => {
    window.location.hash = "#/lines";
    const { AppRoot, connect } = await loadPage();
    render(<AppRoot />);
    await waitFor(() => expect(window.location.hash).toBe("#/login"));
    expect(await screen.findByRole("heading", { name: "登录" })).toBeInTheDocument();
    expect(connect).not.toHaveBeenCalled();
  });

  it.each([
    ["with a selected line", { boardSelectedUserServerJson: line }, 1],
    ["without a selected line", {}, 0],
    ["without a client token", { boardSelectedUserServerJson: line, accountClientToken: "" }, 0],
  ])("connects at start-up when signed in %s", async (_name, extra, connects) => {
    storeInBrowser({
      accountLoggedIn: true,
      accountAuthData: "auth-1",
      accountClientToken: "token-1",
      ...extra,
    });
    window.location.hash = "#/login";
    const { AppRoot, connect } = await loadPage();
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    expect(await screen.findByRole("heading", { name: "首页" })).toBeInTheDocument();
    expect(window.location.hash).toBe("#/");
    expect(screen.getByText("连接")).toBeInTheDocument();
    await waitFor(() => expect(connect).toHaveBeenCalledTimes(connects));
  });

  it("inside the host, wipes the store after a reinstall through the store facility", async () => {
    const file = new Map<string, unknown>([
      ["appLastInstallId", "macos-1"],
      ["accountLoggedIn", true],
      ["accountAuthData", "auth-1"],
      ["boardSelectedUserServerJson", line],
    ]);
    const calls: string[] = [];
    const { AppRoot, connect, bridge } = await loadPage();
    bridge.setHostTransport((command, args) => {
      calls.push(command);
      const key = args.key as string;
      switch (command) {
        case "read_install_id":
          return Promise.resolve("macos-2");
        case "plugin:store|get":
          return Promise.resolve([file.has(key), file.get(key) ?? null]);
        case "plugin:store|set":
          file.set(key, args.value);
          return Promise.resolve(null);
        case "plugin:store|clear":
          file.clear();
          return Promise.resolve(null);
        default:
          return Promise.resolve(null);
      }
    });
    try {
      render(<AppRoot />);
      expect(await screen.findByRole("heading", { name: "登录" })).toBeInTheDocument();
      expect(Object.fromEntries(file)).toEqual({ appLastInstallId: "macos-2" });
      expect(calls).toContain("clear_system_proxy");
      expect(calls.indexOf("stop_singbox")).toBeLessThan(calls.indexOf("plugin:store|clear"));
      expect(connect).not.toHaveBeenCalled();
    } finally {
      bridge.setHostTransport(null);
    }
  });
});

describe("a screen that fails to render", () => {
  it("shows the recovery screen instead of an empty window, and goes home from it", async () => {
    const { MemoryRouter, Route, Routes } = await import("react-router");
    const { ScreenErrorBoundary } = await import("./ScreenErrorBoundary");
    const { fireEvent } = await import("@testing-library/react");
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    function Broken(): never {
      throw new TypeError("Cannot read properties of undefined (reading 'planName')");
    }
    render(
      <MemoryRouter initialEntries={["/broken"]}>
        <ScreenErrorBoundary>
          <Routes>
            <Route path="/" element={<p>首页</p>} />
            <Route path="/broken" element={<Broken />} />
          </Routes>
        </ScreenErrorBoundary>
      </MemoryRouter>,
      // React retries a failed render once before the boundary takes it; that retry is expected.
      { onRecoverableError: () => undefined },
    );
    expect(screen.getByRole("heading", { name: "页面出现问题" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "重新载入" })).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("screen failed to render: TypeError"));
    fireEvent.click(screen.getByRole("button", { name: "返回首页" }));
    expect(await screen.findByText("首页")).toBeInTheDocument();
    quiet.mockRestore();
    warn.mockRestore();
  });
});
