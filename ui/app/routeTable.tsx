// The route table: path, guard and screen. Any other path is replaced by "/".
import { Navigate, Route, Routes, type Location } from "react-router";
import { AccountScreen } from "../screens/profile/AccountScreen";
import { ApiEndpointDebugScreen } from "../screens/debug/ApiEndpointDebugScreen";
import { HomeScreen } from "../screens/home/HomeScreen";
import { InviteScreen } from "../screens/invite/InviteScreen";
import { LinesScreen } from "../screens/lines/LinesScreen";
import { LoginScreen } from "../screens/login/LoginScreen";
import { OrdersScreen } from "../screens/orders/OrdersScreen";
import { PlanScreen } from "../screens/plan/PlanScreen";
import { RegisterScreen } from "../screens/register/RegisterScreen";
import { TicketsScreen } from "../screens/tickets/TicketsScreen";
import { TrafficScreen } from "../screens/traffic/TrafficScreen";
import { GuestOnly, RequireSignedIn } from "./guards";

const signedIn: [string, () => React.JSX.Element][] = [
  ["/", HomeScreen],
  ["/lines", LinesScreen],
  ["/plan", PlanScreen],
  ["/orders", OrdersScreen],
  ["/tickets", TicketsScreen],
  ["/traffic", TrafficScreen],
  ["/invite", InviteScreen],
  ["/account", AccountScreen],
  ["/debug/api-endpoint", ApiEndpointDebugScreen],
];

const guestOnly: [string, () => React.JSX.Element][] = [
  ["/login", LoginScreen],
  ["/register", RegisterScreen],
];

export function AppRoutes({ location }: { location: Location }) {
  return (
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
  );
}
