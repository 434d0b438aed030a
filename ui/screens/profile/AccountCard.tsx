// The account card of the profile tab: avatar (its taps feed the diagnostics unlock), names,
// "管理", and the balance row with its two chips.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import ButtonBase from "@mui/material/ButtonBase";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { useNavigate } from "react-router";
import type { UserInfo } from "../../account";
import { kitColors } from "../../components/palette";
import { ErrorState } from "../../components/Status";
import { cnyText, displayNameOf, emailText, profileErrorText, userInfoFallback } from "./rules";

export const avatarImage = "/brand/ic_user_profile_default.png";

export interface AccountCardProps {
  info: UserInfo | undefined;
  /** The first load runs (no user information yet). */
  loading: boolean;
  /** The read failed (null otherwise). */
  error: unknown;
  onAvatarTap: () => void;
  onRetry: () => void;
  onBalance: () => void;
}

export function AccountCard({ info, loading, error, onAvatarTap, onRetry, onBalance }: AccountCardProps) {
  const navigate = useNavigate();
  const email = info?.email.trim() ?? "";
  return (
    <Paper component="section" aria-label="账号信息" elevation={0} sx={{ p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <ButtonBase
          aria-label={`账号头像 ${emailText(email)}`}
          onClick={onAvatarTap}
          sx={{ borderRadius: "50%", flexShrink: 0 }}
        >
          <Box
            component="img"
            src={avatarImage}
            alt=""
            sx={{ width: 56, height: 56, borderRadius: "50%", display: "block" }}
          />
        </ButtonBase>
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Typography component="h2" sx={{ fontSize: 18, fontWeight: 600, color: kitColors.text }} noWrap>
            {displayNameOf(email)}
          </Typography>
          <Typography sx={{ fontSize: 13, color: kitColors.secondary }} noWrap>
            {emailText(email)}
          </Typography>
        </Box>
        {email !== "" && (
          <Button variant="outlined" size="small" onClick={() => void navigate("/account")}>
            管理
          </Button>
        )}
      </Box>
      <Box sx={{ mt: 2 }}>
        {loading ? (
          <Box sx={{ display: "flex", alignItems: "center", height: 32 }}>
            <CircularProgress aria-label="正在载入账号" size={20} />
          </Box>
        ) : error ? (
          <ErrorState text={profileErrorText(error, userInfoFallback)} onRetry={onRetry} />
        ) : info ? (
          <Box sx={{ display: "flex", gap: 1, flexWrap: "wrap" }}>
            <Chip
              clickable
              onClick={onBalance}
              label={<MoneyLabel title="余额" cents={info.balanceCents} />}
              sx={{ bgcolor: "#FDE7EF" }}
            />
            <Chip
              clickable
              onClick={() => void navigate("/invite")}
              label={<MoneyLabel title="佣金" cents={info.commissionBalanceCents} />}
              sx={{ bgcolor: "#E8EEFF" }}
            />
          </Box>
        ) : null}
      </Box>
    </Paper>
  );
}

function MoneyLabel({ title, cents }: { title: string; cents: number }) {
  return (
    <Box component="span" sx={{ fontSize: 13 }}>
      <Box component="span" sx={{ color: "#4B5563", mr: 0.5 }}>
        {title}
      </Box>{" "}
      <Box component="span" sx={{ fontWeight: 600, color: kitColors.text }}>
        {cnyText(cents)}
      </Box>
    </Box>
  );
}
