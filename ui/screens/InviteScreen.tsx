// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function InviteScreen() {
  return <ScreenPlaceholder title="邀请" />;
}
