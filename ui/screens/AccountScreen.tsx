// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function AccountScreen() {
  return <ScreenPlaceholder title="账号设置" />;
}
