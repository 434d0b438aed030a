// The subscription card of the profile tab: state badge, plan, expiry, and the ways to buy,
// change or renew a plan.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import type { SubscriptionInfo } from "../../account";
import { kitColors } from "../../components/palette";
import { ErrorState } from "../../components/Status";
import { expiryText, hasPaidPlan, isSubscribed, profileErrorText, subscriptionFallback } from "./rules";

export const choosePlanButtonId = "profile-choose-plan";
export const renewButtonId = "profile-renew";

export interface SubscriptionCardProps {
  /** The subscription is shown only once the user information has arrived. */
  showSubscription: boolean;
  loading: boolean;
  subscription: SubscriptionInfo | undefined;
  error: unknown;
  renewable: boolean;
  onChoosePlan: () => void;
  onRenew: () => void;
  onRetry: () => void;
}

export function SubscriptionCard(props: SubscriptionCardProps) {
  const { showSubscription, loading, subscription: sub, error } = props;
  const ready = showSubscription && !loading && sub !== undefined;
  return (
    <Paper component="section" aria-label="订阅中的套餐" elevation={0} sx={{ p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", minHeight: 28 }}>
        <Typography component="h2" sx={{ fontSize: 16, fontWeight: 600, color: kitColors.text }}>
          订阅中的套餐
        </Typography>
        {loading ? (
          <CircularProgress aria-label="正在载入订阅" size={18} />
        ) : ready ? (
          <SubscriptionBadge subscribed={isSubscribed(sub)} />
        ) : null}
      </Box>
      {ready && (
        <>
          <Typography sx={{ mt: 1, fontSize: 18, fontWeight: 600, color: kitColors.text }}>
            {sub.planName.trim() || "暂无套餐"}
          </Typography>
          <Box sx={{ mt: 0.5, display: "flex", gap: 1, fontSize: 14 }}>
            <Typography component="span" sx={{ fontSize: 14, color: kitColors.secondary }}>
              到期日
            </Typography>
            <Typography component="span" sx={{ fontSize: 14, color: kitColors.text }}>
              {expiryText(sub)}
            </Typography>
          </Box>
          <Box sx={{ mt: 2, display: "flex", gap: 1 }}>
            <Button id={choosePlanButtonId} variant="contained" onClick={props.onChoosePlan} sx={{ flex: 1 }}>
              {hasPaidPlan(sub) ? "转换套餐" : "选购套餐"}
            </Button>
            {props.renewable && (
              <Button id={renewButtonId} variant="outlined" onClick={props.onRenew} sx={{ flex: 1 }}>
                续费
              </Button>
            )}
          </Box>
        </>
      )}
      {showSubscription && !loading && error != null && (
        <Box sx={{ mt: 1 }}>
          <ErrorState text={profileErrorText(error, subscriptionFallback)} onRetry={props.onRetry} />
        </Box>
      )}
    </Paper>
  );
}

function SubscriptionBadge({ subscribed }: { subscribed: boolean }) {
  return (
    <Chip
      size="small"
      label={subscribed ? "订阅中" : "未订阅"}
      sx={{
        fontWeight: 600,
        bgcolor: subscribed ? "#E7F6EC" : "#F1F2F4",
        color: subscribed ? "#1B5E20" : "#4B5563",
      }}
    />
  );
}
