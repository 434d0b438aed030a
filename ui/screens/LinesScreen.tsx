// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function LinesScreen() {
  return <ScreenPlaceholder title="线路" />;
}
