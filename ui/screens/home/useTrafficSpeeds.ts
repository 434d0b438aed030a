// Live speeds from the engine's traffic stream while connected. The stream reopens 1500 ms after
// it ends; the shown texts change at most once a second (the latest message wins), so a busy
// stream costs one small render a second.
import { useEffect, useState } from "react";
import { useHomeDeps } from "./homeDeps";
import { formatSpeed, parseTrafficMessage, ZERO_SPEED } from "./rules";

export const TRAFFIC_REOPEN_MS = 1500;
export const SPEED_REFRESH_MS = 1000;

export interface SpeedTexts {
  up: string;
  down: string;
}

const zero: SpeedTexts = { up: ZERO_SPEED, down: ZERO_SPEED };

export function useTrafficSpeeds(connected: boolean): SpeedTexts {
  const { openTrafficSocket } = useHomeDeps();
  const [speeds, setSpeeds] = useState<SpeedTexts>(zero);

  useEffect(() => {
    if (!connected) return undefined;
    let ended = false;
    let socket: { close(): void } | null = null;
    let reopenTimer: ReturnType<typeof setTimeout> | null = null;
    let showTimer: ReturnType<typeof setTimeout> | null = null;
    let lastShownAt = -Infinity;
    let latest = { up: 0, down: 0 };

    const show = () => {
      showTimer = null;
      lastShownAt = Date.now();
      const next = { up: formatSpeed(latest.up), down: formatSpeed(latest.down) };
      setSpeeds((current) => (current.up === next.up && current.down === next.down ? current : next));
    };

    const onMessage = (data: unknown) => {
      const message = parseTrafficMessage(data);
      if (message === null) return;
      latest = message;
      if (showTimer !== null) return;
      const wait = lastShownAt + SPEED_REFRESH_MS - Date.now();
      if (wait <= 0) show();
      else showTimer = setTimeout(show, wait);
    };

    const open = () => {
      reopenTimer = null;
      socket = openTrafficSocket(onMessage, () => {
        socket = null;
        if (!ended) reopenTimer = setTimeout(open, TRAFFIC_REOPEN_MS);
      });
    };

    open();
    return () => {
      ended = true;
      if (reopenTimer !== null) clearTimeout(reopenTimer);
      if (showTimer !== null) clearTimeout(showTimer);
      socket?.close();
      setSpeeds(zero);
    };
  }, [connected, openTrafficSocket]);

  return connected ? speeds : zero;
}
