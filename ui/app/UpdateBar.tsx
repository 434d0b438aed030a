// The bar offering a newer version (shown by the connection and profile screens). Choosing the
// action opens the download address in the system's browser; nothing is downloaded here.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { openExternalUrl } from "../services/openExternalUrl";
import type { AppVersion } from "../account";
import { availableUpdate, useAppVersionRecord } from "./updateCheck";

export function UpdateBar({ record }: { record: AppVersion | null | undefined }) {
  const update = availableUpdate(record);
  if (!update) {
    return null;
  }
  return (
    <Box
      className="update-bar"
      role="region"
      aria-label="版本更新"
      sx={{
        display: "flex",
        alignItems: "center",
        gap: 1,
        px: 2,
        py: 1,
        borderRadius: 2,
        // White on the theme's dark shade keeps the text readable (the light shade does not).
        bgcolor: "primary.dark",
        color: "#FFFFFF",
      }}
    >
      <Typography sx={{ flex: 1, fontSize: 14 }}>{`请立即下载最新版本 V${update.version}`}</Typography>
      <Button
        size="small"
        variant="contained"
        sx={{
          bgcolor: "#FFFFFF",
          color: "primary.dark",
          "&:hover": { bgcolor: "rgba(255, 255, 255, 0.9)" },
        }}
        onClick={() => void openExternalUrl(update.downloadUrl)}
      >
        去下载
      </Button>
    </Box>
  );
}

/** The bar for the session's own version record. */
export function AppUpdateBar({
  fetchAppVersion,
}: {
  fetchAppVersion?: (clientToken: string) => Promise<AppVersion>;
}) {
  return <UpdateBar record={useAppVersionRecord(fetchAppVersion)} />;
}
