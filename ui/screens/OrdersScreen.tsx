// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function OrdersScreen() {
  return <ScreenPlaceholder title="订单" />;
}
