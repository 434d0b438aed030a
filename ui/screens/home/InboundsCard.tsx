// "本地入站": the engine's local inbounds while connected, read from the configuration in use.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useQuery } from "@tanstack/react-query";
import { kitColors } from "../../components/palette";
import type { ConnectionPhase } from "../../core/connection";
import { cardSx } from "./colors";
import { useHomeDeps } from "./homeDeps";
import { localInbounds, type LocalInbound } from "./rules";

/** The inbounds of the running configuration; read again whenever the connection state or the
 * TUN flag changes, empty when not connected or when reading fails. */
export function useLocalInbounds(state: {
  running: boolean;
  connecting: boolean;
  phase: ConnectionPhase;
  tunMode: boolean;
}): LocalInbound[] {
  const { readSingboxConfig } = useHomeDeps();
  const connected = state.running && !state.connecting;
  const query = useQuery({
    queryKey: ["localInbounds", state.running, state.connecting, state.phase, state.tunMode] as const,
    queryFn: async () => localInbounds(await readSingboxConfig()),
    enabled: connected,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  return connected && query.data ? query.data : [];
}

export function InboundsCard({ inbounds }: { inbounds: readonly LocalInbound[] }) {
  if (inbounds.length === 0) return null;
  return (
    <Box component="section" aria-labelledby="inbounds-title" sx={{ ...cardSx, px: 2, py: 1.5 }}>
      <Typography
        id="inbounds-title"
        component="h2"
        sx={{ fontSize: 15, fontWeight: 600, color: kitColors.text }}
      >
        本地入站
      </Typography>
      <Box
        component="ul"
        sx={{
          listStyle: "none",
          m: 0,
          mt: 1,
          p: 0,
          display: "grid",
          gridTemplateColumns: "repeat(3, 1fr)",
          rowGap: 1,
        }}
      >
        {inbounds.map((inbound) => (
          <Box component="li" key={`${inbound.label}-${inbound.detail}`} sx={{ textAlign: "center" }}>
            <Typography
              sx={{
                fontSize: 16,
                fontWeight: 600,
                color: kitColors.text,
                fontVariantNumeric: "tabular-nums",
              }}
            >
              {inbound.detail}
            </Typography>
            <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>{inbound.label}</Typography>
          </Box>
        ))}
      </Box>
    </Box>
  );
}
