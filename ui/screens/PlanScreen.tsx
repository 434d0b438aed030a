// Placeholder until this screen is built.
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function PlanScreen() {
  return <ScreenPlaceholder title="套餐" />;
}
