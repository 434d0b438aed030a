// The engine configuration on disk, read when the card opens and on "刷新", with a copy button.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../host/bridge";
import { kitColors } from "../../components/palette";
import { DebugCard } from "./DebugCard";
import { configDisplay } from "./rules";

interface ConfigState {
  /** The configuration as shown (credentials hidden), or null. */
  text: string | null;
  /** A line shown instead of a configuration that is not shown (not JSON). */
  notice: string | null;
  error: string | null;
  reading: boolean;
}

const readSingboxConfig = () => invoke("read_singbox_config");

export function EngineConfigCard({ readConfig = readSingboxConfig }: { readConfig?: () => Promise<string> }) {
  const [config, setConfig] = useState<ConfigState>({ text: null, notice: null, error: null, reading: true });
  const [hint, setHint] = useState("");
  const latest = useRef(0);

  const read = useCallback(() => {
    const id = ++latest.current;
    setHint("");
    setConfig((c) => ({ ...c, reading: true }));
    readConfig().then(
      (text) => {
        if (id !== latest.current) return;
        const display = configDisplay(text);
        setConfig({
          text: display.shown ? display.text : null,
          notice: display.shown || display.text === "" ? null : display.text,
          error: null,
          reading: false,
        });
      },
      (error: unknown) =>
        id === latest.current &&
        setConfig({
          text: null,
          notice: null,
          error: error instanceof Error ? error.message : String(error),
          reading: false,
        }),
    );
  }, [readConfig]);

  useEffect(read, [read]);

  const copy = () => {
    const text = config.text ?? "";
    void Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => setHint("已复制"))
      .catch(() => setHint("复制失败"));
  };

  const shown = config.error ?? config.notice ?? (config.text ? config.text : "-");
  const plain = config.error !== null || config.notice !== null;
  return (
    <DebugCard
      title="sing-box 配置"
      end={
        <Box sx={{ display: "flex", gap: 1, alignItems: "center" }}>
          {/* In place before the hint comes, so that the hint is announced. */}
          <Typography role="status" sx={{ fontSize: 12, color: kitColors.secondary }}>
            {hint}
          </Typography>
          <Button size="small" variant="outlined" disabled={config.reading} onClick={read}>
            {config.reading ? "读取中…" : "刷新"}
          </Button>
          <Button size="small" variant="outlined" disabled={!config.text} onClick={copy}>
            复制
          </Button>
        </Box>
      }
    >
      <Typography sx={{ fontSize: 12, color: kitColors.secondary, mb: 0.5 }}>sing-box config.json</Typography>
      <Box
        component="pre"
        aria-label="sing-box config.json"
        tabIndex={0}
        sx={{
          m: 0,
          p: 1.5,
          maxHeight: 360,
          overflow: "auto",
          bgcolor: kitColors.page,
          borderRadius: "8px",
          fontSize: 11,
          lineHeight: 1.5,
          color: config.error ? "#C62828" : config.notice ? kitColors.secondary : kitColors.text,
          whiteSpace: plain ? "pre-wrap" : "pre",
          wordBreak: plain ? "break-word" : undefined,
        }}
      >
        {shown}
      </Box>
    </DebugCard>
  );
}
