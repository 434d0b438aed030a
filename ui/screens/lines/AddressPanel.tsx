// "当前公网 IP 地址": the public IPv4 and IPv6 addresses, "检测中…" while the lookup runs, or
// "不可用".
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { kitColors } from "../../components/palette";
import { cardSx } from "../home/colors";
import type { PublicAddresses } from "./usePublicAddresses";

function value(address: string | null, loading: boolean): string {
  if (address !== null) return address;
  return loading ? "检测中…" : "不可用";
}

export function AddressPanel({ addresses }: { addresses: PublicAddresses }) {
  const rows: [string, string | null][] = [
    ["IPv4", addresses.ipv4],
    ["IPv6", addresses.ipv6],
  ];
  return (
    <Box component="section" aria-labelledby="address-title" sx={{ ...cardSx, px: 2, py: 1.25 }}>
      <Typography id="address-title" component="h2" sx={{ fontSize: 13, color: kitColors.secondary }}>
        当前公网 IP 地址
      </Typography>
      <Box
        component="dl"
        sx={{ m: 0, mt: 0.5, display: "grid", gridTemplateColumns: "auto 1fr", columnGap: 1.5, rowGap: 0.25 }}
      >
        {rows.map(([family, address]) => (
          <Box key={family} sx={{ display: "contents" }}>
            <Typography component="dt" sx={{ fontSize: 13, fontWeight: 600, color: kitColors.text }}>
              {family}
            </Typography>
            <Typography
              component="dd"
              sx={{
                m: 0,
                fontSize: 13,
                color: address === null ? kitColors.secondary : kitColors.text,
                fontVariantNumeric: "tabular-nums",
                overflowWrap: "anywhere",
              }}
            >
              {value(address, addresses.loading)}
            </Typography>
          </Box>
        ))}
      </Box>
    </Box>
  );
}
