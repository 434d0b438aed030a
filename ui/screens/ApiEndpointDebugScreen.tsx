// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function ApiEndpointDebugScreen() {
  return <ScreenPlaceholder title="API 中转调试" />;
}
