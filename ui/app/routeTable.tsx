// The route table: path, guard and screen (loaded when first shown). Any other path is replaced by "/".
import { Suspense, type ComponentType } from "react";
import { Navigate, Route, Routes, type Location } from "react-router";
import { GuestOnly, RequireSignedIn } from "./guards";
import { screens } from "./screens";

const signedIn: [string, ComponentType][] = [
  ["/", screens.home.Component],
  ["/lines", screens.lines.Component],
  ["/plan", screens.plan.Component],
  ["/orders", screens.orders.Component],
  ["/tickets", screens.tickets.Component],
  ["/traffic", screens.traffic.Component],
  ["/invite", screens.invite.Component],
  ["/account", screens.account.Component],
  ["/debug/api-endpoint", screens.debug.Component],
];

const guestOnly: [string, ComponentType][] = [
  ["/login", screens.login.Component],
  ["/register", screens.register.Component],
];

export function AppRoutes({ location }: { location: Location }) {
  return (
    // While a screen's code loads the page background shows, as before start-up has finished.
    <Suspense fallback={null}>
      <Routes location={location}>
        {guestOnly.map(([path, Screen]) => (
          <Route
            key={path}
            path={path}
            element={
              <GuestOnly>
                <Screen />
              </GuestOnly>
            }
          />
        ))}
        {signedIn.map(([path, Screen]) => (
          <Route
            key={path}
            path={path}
            element={
              <RequireSignedIn>
                <Screen />
              </RequireSignedIn>
            }
          />
        ))}
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </Suspense>
  );
}
