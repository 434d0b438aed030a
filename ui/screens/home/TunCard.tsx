// The TUN switch, and the dialog that asks for a relaunch with administrator rights (Windows).
import Box from "@mui/material/Box";
import Switch from "@mui/material/Switch";
import Typography from "@mui/material/Typography";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { kitColors } from "../../components/palette";
import { cardSx, homeColors } from "./colors";
import { switchSx } from "./LineCard";

export function TunCard(props: { tunMode: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <Box sx={{ ...cardSx, px: 2, py: 1.5, display: "flex", alignItems: "flex-start", gap: 1 }}>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <Typography sx={{ fontSize: 15, fontWeight: 600, color: kitColors.text }}>终极底层代理</Typography>
          <Box
            component="span"
            sx={{
              fontSize: 11,
              px: 1,
              py: 0.25,
              borderRadius: "10px",
              bgcolor: homeColors.chip,
              color: homeColors.chipText,
            }}
          >
            TUN模式
          </Box>
        </Box>
        <Typography sx={{ fontSize: 12, color: kitColors.secondary, mt: 0.5 }}>
          当您的软件或游戏使用以上的全局模式也无法代理時，可使用这TUN模式
        </Typography>
      </Box>
      <Switch
        checked={props.tunMode}
        disabled={props.disabled}
        onChange={(_event, checked) => props.onChange(checked)}
        slotProps={{ input: { "aria-label": "TUN 模式" } }}
        sx={switchSx}
      />
    </Box>
  );
}

export function ElevationDialog(props: { open: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <ConfirmDialog
      open={props.open}
      title="需要管理员权限"
      text="开启 TUN 模式需要以管理员身份运行应用，并会创建一个虚拟网络卡来接管系统的所有流量走代理。需要重启软件并得到您的提权。"
      cancelLabel="取消"
      confirmLabel="重启并提权"
      onCancel={props.onCancel}
      onConfirm={props.onConfirm}
    />
  );
}
