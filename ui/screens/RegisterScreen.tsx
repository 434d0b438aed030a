// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function RegisterScreen() {
  return <ScreenPlaceholder title="注册" />;
}
