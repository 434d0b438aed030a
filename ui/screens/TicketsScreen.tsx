// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function TicketsScreen() {
  return <ScreenPlaceholder title="工单" />;
}
