// The current time, re-read on a fixed tick while `active` (a countdown on screen).
import { useEffect, useState } from "react";

export function useNow(active: boolean, tickMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), tickMs);
    return () => clearInterval(timer);
  }, [active, tickMs]);
  return active ? now : Date.now();
}
