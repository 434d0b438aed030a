// The user's invitation code, with a copy button; or the button that creates one.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { kitColors } from "../../components/palette";
import { BusyButton } from "../../components/Status";

export function InviteCodeCard({
  code,
  obtaining,
  onObtain,
  onCopy,
}: {
  code: string;
  obtaining: boolean;
  onObtain: () => void;
  onCopy: () => void;
}) {
  return (
    <Paper component="section" aria-labelledby="invite-code-title" elevation={0} sx={{ p: 2 }}>
      <Typography id="invite-code-title" component="h2" sx={{ fontSize: 16, fontWeight: 600 }}>
        我的邀请码
      </Typography>
      <Typography sx={{ fontSize: 13, color: kitColors.secondary, mt: 0.5, mb: 1.5 }}>
        分享邀请码给好友注册并完成首笔订单，即可获得佣金。
      </Typography>
      {code !== "" ? (
        <Box
          sx={{
            display: "flex",
            alignItems: "center",
            gap: 1,
            p: 1.5,
            borderRadius: "8px",
            bgcolor: kitColors.page,
          }}
        >
          <Box
            role="group"
            aria-label={`邀请码 ${code}`}
            sx={{ flex: 1, display: "flex", alignItems: "baseline", gap: 1 }}
          >
            <Typography component="span" sx={{ fontSize: 13, color: kitColors.secondary }}>
              邀请码
            </Typography>
            <Typography
              component="span"
              sx={{ fontSize: 20, fontWeight: 700, letterSpacing: 2, color: kitColors.text }}
            >
              {code}
            </Typography>
          </Box>
          <Button variant="outlined" size="small" aria-label="复制邀请码" onClick={onCopy}>
            复制
          </Button>
        </Box>
      ) : (
        <BusyButton
          variant="contained"
          fullWidth
          busy={obtaining}
          busyLabel="正在生成邀请码"
          aria-label="获取我的邀请码"
          onClick={onObtain}
        >
          ⭐️ 获取我的邀请码
        </BusyButton>
      )}
    </Paper>
  );
}
