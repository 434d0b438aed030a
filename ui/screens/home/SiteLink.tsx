// The service's web site: its host name, opened in the system's browser.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import { kitColors } from "../../components/palette";
import { openExternalUrl } from "../../services/openExternalUrl";
import { LanguageIcon } from "./icons";

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}

export function SiteLink({ url }: { url: string }) {
  const host = hostOf(url);
  if (host === "") return null;
  return (
    <Box sx={{ display: "flex", justifyContent: "center" }}>
      <Button
        variant="text"
        size="small"
        startIcon={<LanguageIcon aria-hidden />}
        onClick={() => void openExternalUrl(url)}
        sx={{ color: kitColors.secondary, fontSize: 13, textTransform: "none" }}
      >
        {host}
      </Button>
    </Box>
  );
}
