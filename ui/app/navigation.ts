// Navigation state shared across screens.
import type { Location } from "react-router";

/** Which tab of the home screen to show. */
export type HomeTab = "home" | "profile";

export interface HomeNavigationState {
  tab?: HomeTab;
}

/** "/plan" opened over another screen. */
export interface PlanOverlayState {
  backgroundLocation: Location;
  /** The window's scroll offset when the plan was opened. */
  backgroundScrollY?: number;
  /** The element that gets focus back when the plan closes. */
  returnFocusId?: string;
}

export function homeTabOf(state: unknown): HomeTab {
  const tab = (state as HomeNavigationState | null)?.tab;
  return tab === "profile" ? "profile" : "home";
}

/** The overlay fields of a "/plan" location, or null when it is an ordinary screen. */
export function planOverlayOf(location: Location): PlanOverlayState | null {
  if (location.pathname !== "/plan") {
    return null;
  }
  const state = location.state as Partial<PlanOverlayState> | null;
  const background = state?.backgroundLocation;
  if (typeof background !== "object" || background === null || typeof background.pathname !== "string") {
    return null;
  }
  return {
    backgroundLocation: background,
    backgroundScrollY: typeof state?.backgroundScrollY === "number" ? state.backgroundScrollY : undefined,
    returnFocusId: typeof state?.returnFocusId === "string" ? state.returnFocusId : undefined,
  };
}
