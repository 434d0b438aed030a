// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { MemoryRouter, useNavigate, type NavigateFunction } from "react-router";
import { useSessionStore } from "../stores/session";
import { initialSessionFields } from "../stores/sessionStore";
import { TestProviders } from "../../tests/ui/providers";
import { RouteStage } from "./RouteStage";
import { preloadAllScreens } from "./screens";

let navigate: NavigateFunction;
function Navigator() {
  navigate = useNavigate();
  return null;
}

function renderAt(path: string) {
  return render(
    <TestProviders>
      <MemoryRouter initialEntries={[path]}>
        <Navigator />
        <RouteStage />
      </MemoryRouter>
    </TestProviders>,
  );
}

// Runs a synchronous step and lets React settle.
function step(fn: () => unknown) {
  void act(() => {
    fn();
  });
}

const homeHeading = () => screen.getByRole("heading", { name: "首页", hidden: true });

describe("plan overlay", () => {
  beforeAll(preloadAllScreens); // the screens' code is there, as after their first showing
  let frames: FrameRequestCallback[];
  let scrollTo: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    useSessionStore.setState({ ...initialSessionFields, hydrated: true, loggedIn: true });
    document.body.removeAttribute("style");
    frames = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
      frames.push(cb);
      return frames.length;
    });
    scrollTo = vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it("layers the plan over the screen it came from, locks the body and gives focus back", () => {
    document.body.style.overflow = "scroll";
    document.body.style.top = "3px";
    const back = document.createElement("button");
    back.id = "open-plan";
    document.body.append(back);
    renderAt("/lines");
    step(() => navigate("/"));
    const home = homeHeading();

    step(() =>
      navigate("/plan", {
        state: {
          backgroundLocation: { pathname: "/", search: "", hash: "", state: null, key: "bg" },
          backgroundScrollY: 120,
          returnFocusId: "open-plan",
        },
      }),
    );
    // The screen behind stays mounted, hidden from assistive technology and inert.
    expect(homeHeading()).toBe(home);
    const base = home.closest(".route-base");
    expect(base).toHaveAttribute("aria-hidden", "true");
    expect(base).toHaveAttribute("inert");
    const overlay = document.querySelector(".plan-overlay");
    expect(overlay).toContainElement(screen.getByRole("heading", { name: "选择套餐" }));
    expect(screen.getAllByRole("heading")).toHaveLength(1); // only the plan is reachable
    expect(document.body.style).toMatchObject({
      position: "fixed",
      top: "-120px",
      left: "0px",
      right: "0px",
      width: "100%",
      overflow: "hidden",
    });

    frames.length = 0; // frames the screens asked for on their own (count-up numbers)
    step(() => navigate(-1));
    expect(document.querySelector(".plan-overlay")).toBeNull();
    expect(homeHeading()).toBe(home);
    expect(home.closest(".route-base")).not.toHaveAttribute("aria-hidden");
    expect(home.closest(".route-base")).not.toHaveAttribute("inert");
    expect(document.body.style.position).toBe("");
    expect(document.body.style.overflow).toBe("scroll");
    expect(document.body.style.top).toBe("3px");
    expect(scrollTo).toHaveBeenCalledWith(0, 120);
    // Focus returns on the next animation frame, not before.
    expect(document.activeElement).not.toBe(back);
    expect(frames).toHaveLength(1);
    frames[0]?.(0);
    expect(document.activeElement).toBe(back);
    back.remove();
  });

  it("locks at the current scroll offset when none is given", () => {
    Object.defineProperty(window, "scrollY", { value: 48, configurable: true });
    renderAt("/");
    step(() => navigate("/plan", { state: { backgroundLocation: { pathname: "/", search: "", hash: "" } } }));
    expect(document.body.style.top).toBe("-48px");
    frames.length = 0;
    step(() => navigate(-1));
    expect(scrollTo).toHaveBeenCalledWith(0, 48);
    expect(frames).toHaveLength(0); // nothing to focus
    Object.defineProperty(window, "scrollY", { value: 0, configurable: true });
  });

  it.each([
    ["no state", undefined],
    ["a broken background", { backgroundLocation: "/" }],
  ])("renders /plan as an ordinary screen with %s", (_name, state) => {
    renderAt("/");
    step(() => navigate("/plan", { state }));
    expect(document.querySelector(".plan-overlay")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("套餐");
    expect(document.body.style.position).toBe("");
  });

  it("guards the overlaid plan like any signed-in screen", () => {
    renderAt("/");
    step(() => useSessionStore.setState({ loggedIn: false }));
    step(() =>
      navigate("/plan", { state: { backgroundLocation: { pathname: "/lines", search: "", hash: "" } } }),
    );
    expect(screen.queryByRole("heading", { name: "选择套餐" })).toBeNull();
  });

  it("starts a new screen at its top, but keeps the screen beneath the plan where it was", () => {
    const root = document.scrollingElement ?? document.documentElement;
    const tops: number[] = [];
    Object.defineProperty(root, "scrollTop", {
      configurable: true,
      get: () => 0,
      set: (value: number) => tops.push(value),
    });
    try {
      renderAt("/");
      expect(tops).toEqual([]);
      step(() => navigate("/lines"));
      expect(tops).toEqual([0]);
      step(() => navigate("/"));
      expect(tops).toEqual([0, 0]);
      // The plan over home and back: home is not moved.
      step(() =>
        navigate("/plan", {
          state: { backgroundLocation: { pathname: "/", search: "", hash: "", state: null, key: "bg" } },
        }),
      );
      step(() => navigate(-1));
      expect(tops).toEqual([0, 0]);
    } finally {
      delete (root as unknown as { scrollTop?: number }).scrollTop;
    }
  });
});
