// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { initialSessionFields } from "../stores/sessionStore";
import { useSessionStore } from "../stores/session";
import { TestProviders } from "../../tests/ui/providers";
import { RouteStage } from "./RouteStage";
import { preloadAllScreens } from "./screens";

function Where() {
  const location = useLocation();
  return (
    <output data-testid="where">
      {JSON.stringify({ path: location.pathname, state: location.state as unknown })}
    </output>
  );
}

function renderAt(path: string) {
  render(
    <TestProviders>
      <MemoryRouter initialEntries={[path]}>
        <RouteStage />
        <Where />
      </MemoryRouter>
    </TestProviders>,
  );
}

const where = () =>
  JSON.parse(screen.getByTestId("where").textContent ?? "{}") as { path: string; state: unknown };

describe("route guards", () => {
  beforeAll(preloadAllScreens); // the screens' code is there, as after their first showing
  beforeEach(() => useSessionStore.setState(initialSessionFields));

  it.each([
    [false, "/lines", "/login", null, "登录"],
    [false, "/", "/login", null, "登录"],
    [false, "/debug/api-endpoint", "/login", null, "登录"],
    [false, "/register", "/register", null, "创建账号"],
    [true, "/login", "/", { tab: "home" }, "首页"],
    [true, "/register", "/", { tab: "home" }, "首页"],
    [true, "/traffic", "/traffic", null, "流量明细"],
    [true, "/nowhere", "/", null, "首页"],
    [false, "/nowhere/deep?x=1", "/login", null, "登录"],
  ])("signed in %s: %s lands on %s", (loggedIn, from, to, state, title) => {
    useSessionStore.setState({ hydrated: true, loggedIn });
    renderAt(from);
    expect(where()).toEqual({ path: to, state });
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(title);
  });

  it.each(["/", "/lines", "/login", "/register", "/plan"])(
    "renders nothing at %s before start-up has finished",
    (path) => {
      useSessionStore.setState({ hydrated: false, loggedIn: true });
      renderAt(path);
      expect(where().path).toBe(path);
      expect(screen.queryByRole("heading")).toBeNull();
      expect(document.querySelector(".route-base")?.childElementCount).toBe(0);
    },
  );

  it("shows the profile tab when asked for it", () => {
    useSessionStore.setState({ hydrated: true, loggedIn: true });
    render(
      <TestProviders>
        <MemoryRouter initialEntries={[{ pathname: "/", state: { tab: "profile" } }]}>
          <RouteStage />
        </MemoryRouter>
      </TestProviders>,
    );
    expect(screen.getByRole("region", { name: "我的" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "网络" })).toBeNull();
  });
});
