// Placeholder until the sign-in screen is built.
import Typography from "@mui/material/Typography";
import { ScreenPlaceholder } from "./ScreenPlaceholder";

export function LoginScreen() {
  return (
    <ScreenPlaceholder title="登录">
      <Typography variant="h6" component="p">
        ORVYN加速
      </Typography>
    </ScreenPlaceholder>
  );
}
