// Renders the current route. "/plan" opened with a background location renders two layers: the
// background's routes (hidden from assistive technology and inert) and the plan over them. The
// base layer keeps its place in the tree, so the screen behind the plan stays mounted.
import { Suspense } from "react";
import { useLocation } from "react-router";
import { RequireSignedIn } from "./guards";
import { planOverlayOf } from "./navigation";
import { PlanOverlay } from "./PlanOverlay";
import { AppRoutes } from "./routeTable";
import { screens } from "./screens";

const PlanScreen = screens.plan.Component;

export function RouteStage() {
  const location = useLocation();
  const overlay = planOverlayOf(location);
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
