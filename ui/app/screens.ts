// The screens of the route table, each loaded when first shown: the page's first script holds only
// the app shell, so the window paints sooner and a signed-out start never loads the signed-in
// screens' code.
import { lazyScreen } from "./lazyScreen";

export const screens = {
  home: lazyScreen(() => import("../screens/home/HomeScreen").then((m) => m.HomeScreen)),
  lines: lazyScreen(() => import("../screens/lines/LinesScreen").then((m) => m.LinesScreen)),
  plan: lazyScreen(() => import("../screens/plan/PlanScreen").then((m) => m.PlanScreen)),
  orders: lazyScreen(() => import("../screens/orders/OrdersScreen").then((m) => m.OrdersScreen)),
  tickets: lazyScreen(() => import("../screens/tickets/TicketsScreen").then((m) => m.TicketsScreen)),
  traffic: lazyScreen(() => import("../screens/traffic/TrafficScreen").then((m) => m.TrafficScreen)),
  invite: lazyScreen(() => import("../screens/invite/InviteScreen").then((m) => m.InviteScreen)),
  account: lazyScreen(() => import("../screens/profile/AccountScreen").then((m) => m.AccountScreen)),
  debug: lazyScreen(() =>
    import("../screens/debug/ApiEndpointDebugScreen").then((m) => m.ApiEndpointDebugScreen),
  ),
  login: lazyScreen(() => import("../screens/login/LoginScreen").then((m) => m.LoginScreen)),
  register: lazyScreen(() => import("../screens/register/RegisterScreen").then((m) => m.RegisterScreen)),
};

/** Loads every screen's code (component tests render the route table synchronously). */
export function preloadAllScreens(): Promise<void> {
  return Promise.all(Object.values(screens).map((s) => s.preload())).then(() => undefined);
}
