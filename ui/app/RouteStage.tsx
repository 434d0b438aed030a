// Renders the current route. "/plan" opened with a background location renders two layers: the
// background's routes (hidden from assistive technology and inert) and the plan over them. The
// base layer keeps its place in the tree, so the screen behind the plan stays mounted.
import { Suspense, useLayoutEffect, useRef } from "react";
import { useLocation } from "react-router";
import { RequireSignedIn } from "./guards";
import { planOverlayOf } from "./navigation";
import { PlanOverlay } from "./PlanOverlay";
import { AppRoutes } from "./routeTable";
import { screens } from "./screens";

const PlanScreen = screens.plan.Component;

/**
 * A new screen starts at its top: the page's scroll offset of the screen before (which the wheel
 * moves) is not kept. Opening and closing the plan layer keeps it: the screen beneath stays where
 * it was (the layer's body lock restores its offset).
 */
function useTopOfNewScreen(pathname: string, layered: boolean): void {
  const previous = useRef<{ pathname: string; layered: boolean } | null>(null);
  useLayoutEffect(() => {
    const was = previous.current;
    previous.current = { pathname, layered };
    if (was === null || was.pathname === pathname || was.layered || layered) return;
    (document.scrollingElement ?? document.documentElement).scrollTop = 0;
  }, [pathname, layered]);
}

export function RouteStage() {
  const location = useLocation();
  const overlay = planOverlayOf(location);
  useTopOfNewScreen(location.pathname, overlay !== null);
  return (
    <>
      <div className="route-base" aria-hidden={overlay ? true : undefined} inert={overlay ? true : undefined}>
        <AppRoutes location={overlay ? overlay.backgroundLocation : location} />
      </div>
      {overlay && (
        <PlanOverlay scrollY={overlay.backgroundScrollY} returnFocusId={overlay.returnFocusId}>
          <Suspense fallback={null}>
            <RequireSignedIn>
              <PlanScreen />
            </RequireSignedIn>
          </Suspense>
        </PlanOverlay>
      )}
    </>
  );
}
