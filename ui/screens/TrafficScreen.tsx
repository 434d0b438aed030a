// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function TrafficScreen() {
  return <ScreenPlaceholder title="流量明细" />;
}
