// A screen's own notice line (apart from the global toast): one notice at a time, each cleared by
// its own timer; a newer notice gets its full duration and an older timer never clears it.
import { useCallback, useEffect, useRef, useState } from "react";

export type NoticeTone = "status" | "error";

export interface Notice {
  text: string;
  tone: NoticeTone;
  /** Grows with every notice shown, so the same text shown twice is announced twice. */
  key: number;
}

export interface NoticeControl {
  notice: Notice | null;
  // Function-valued fields rather than methods: they are stable and may be passed around unbound.
  show: (text: string, tone?: NoticeTone, durationMs?: number) => void;
  clear: () => void;
}

export function useNotice(defaultDurationMs: number): NoticeControl {
  const [notice, setNotice] = useState<Notice | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastKey = useRef(0);

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
  }, []);

  const clear = useCallback(() => {
    cancelTimer();
    setNotice(null);
  }, [cancelTimer]);

  const show = useCallback(
    (text: string, tone: NoticeTone = "status", durationMs?: number) => {
      cancelTimer();
      if (text.trim() === "") {
        setNotice(null);
        return;
      }
      lastKey.current += 1;
      const key = lastKey.current;
      setNotice({ text, tone, key });
      timer.current = setTimeout(() => {
        timer.current = null;
        setNotice((current) => (current?.key === key ? null : current));
      }, durationMs ?? defaultDurationMs);
    },
    [cancelTimer, defaultDurationMs],
  );

  useEffect(() => cancelTimer, [cancelTimer]);

  return { notice, show, clear };
}
