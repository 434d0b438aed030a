// "/debug/api-endpoint": the endpoint state as it was when the screen opened (or after "刷新 OSS")
// and the engine configuration on disk.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useState } from "react";
import { useNavigate } from "react-router";
import { apiEndpointSnapshot, refreshApiEndpoints } from "../../account";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { BusyButton } from "../../components/Status";
import { DebugCard } from "./DebugCard";
import { EngineConfigCard } from "./EngineConfigCard";
import { endpointRows } from "./rules";

export interface ApiEndpointDebugScreenProps {
  snapshot?: typeof apiEndpointSnapshot;
  refreshEndpoints?: () => Promise<boolean>;
  readConfig?: () => Promise<string>;
}

export function ApiEndpointDebugScreen({
  snapshot = apiEndpointSnapshot,
  refreshEndpoints = refreshApiEndpoints,
  readConfig,
}: ApiEndpointDebugScreenProps = {}) {
  const navigate = useNavigate();
  const [state, setState] = useState(snapshot);
  const [refreshing, setRefreshing] = useState(false);

  const back = () => {
    if (window.history.length > 1) {
      void navigate(-1);
    } else {
      void navigate("/");
    }
  };

  const refreshOss = () => {
    setRefreshing(true);
    refreshEndpoints()
      .catch(() => false)
      .finally(() => {
        setState(snapshot());
        setRefreshing(false);
      });
  };

  return (
    <ScreenFrame labelledBy="debug-title">
      <TopBar title="API 中转调试" titleId="debug-title" onBack={back} />
      <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1.5, p: 2 }}>
        <DebugCard title="中转配置">
          <Box
            component="dl"
            sx={{ m: 0, display: "grid", gridTemplateColumns: "auto 1fr", columnGap: 2, rowGap: 1 }}
          >
            {endpointRows(state).map((row) => (
              <Box key={row.label} sx={{ display: "contents" }}>
                <Typography
                  component="dt"
                  sx={{ fontSize: 13, color: kitColors.secondary, whiteSpace: "nowrap" }}
                >
                  {row.label}
                </Typography>
                <Box
                  component="dd"
                  sx={{ m: 0, fontSize: 13, color: kitColors.text, wordBreak: "break-all" }}
                >
                  {row.lines.map((line, i) => (
                    <Box key={i} sx={{ fontFamily: row.label === "IP 列表" ? "monospace" : undefined }}>
                      {line}
                    </Box>
                  ))}
                </Box>
              </Box>
            ))}
          </Box>
        </DebugCard>
        <EngineConfigCard readConfig={readConfig} />
        <BusyButton variant="contained" busy={refreshing} busyLabel="正在刷新 OSS" onClick={refreshOss}>
          刷新 OSS
        </BusyButton>
      </Box>
    </ScreenFrame>
  );
}
