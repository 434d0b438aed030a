// "最新域名：" and the service's current host name, which opens the address in the browser.
// Hidden until the address is known; a failed request leaves it hidden.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { kitColors } from "../../components/palette";
import { openExternalUrl } from "../../services/openExternalUrl";
import { useOfficialSite } from "./guestQueries";
import { latestDomainHost } from "./rules";

export function LatestDomainRow() {
  const site = useOfficialSite();
  const host = site ? latestDomainHost(site) : "";
  if (!site || host === "") return null;
  const address = site.officialUrl.trim() || site.url.trim();
  return (
    <Box
      role="group"
      aria-label={`最新域名：${host}`}
      sx={{ display: "flex", justifyContent: "center", alignItems: "center", gap: 0.5 }}
    >
      <Typography sx={{ fontSize: 13, color: kitColors.secondary }}>最新域名：</Typography>
      <Button
        variant="text"
        size="small"
        aria-label={`在浏览器打开 ${host}`}
        onClick={() => void openExternalUrl(address)}
        sx={{ fontSize: 13, minWidth: 0, px: 0.5, letterSpacing: 0.5 }}
      >
        {host}
      </Button>
    </Box>
  );
}
