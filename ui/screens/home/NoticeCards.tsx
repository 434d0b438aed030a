// The service's notices, one card each: the title in bold and the content, each on one line. A
// line wider than the card scrolls by as a marquee (unless the system asks for reduced motion,
// when it ends in an ellipsis instead).
import Box from "@mui/material/Box";
import { keyframes } from "@mui/material/styles";
import { useLayoutEffect, useRef, useState } from "react";
import type { UserNotice } from "../../account";
import { kitColors } from "../../components/palette";
import { usePrefersReducedMotion } from "../../components/useCountUp";
import { usePageWork } from "../../services/windowVisibility";
import { cardSx } from "./colors";
import { MARQUEE_GAP_PX, marqueeSeconds } from "./rules";

const scroll = keyframes`
  from { transform: translateX(0); }
  to { transform: translateX(var(--marquee-shift)); }
`;

function MarqueeLine({ text, bold }: { text: string; bold?: boolean }) {
  const work = usePageWork();
  const reduced = usePrefersReducedMotion();
  const box = useRef<HTMLDivElement>(null);
  const measure = useRef<HTMLSpanElement>(null);
  const [shiftPx, setShiftPx] = useState(0);

  useLayoutEffect(() => {
    const update = () => {
      const width = measure.current?.offsetWidth ?? 0;
      const room = box.current?.clientWidth ?? 0;
      setShiftPx(width > room && room > 0 ? width + MARQUEE_GAP_PX : 0);
    };
    update();
    if (typeof ResizeObserver === "undefined" || !box.current) return undefined;
    const observer = new ResizeObserver(update);
    observer.observe(box.current);
    return () => observer.disconnect();
  }, [text]);

  const moving = shiftPx > 0 && !reduced;
  const textSx = { fontSize: bold ? 15 : 13, fontWeight: bold ? 600 : 400 } as const;
  return (
    <Box
      ref={box}
      sx={{
        overflow: "hidden",
        whiteSpace: "nowrap",
        textOverflow: moving ? "clip" : "ellipsis",
        color: bold ? kitColors.text : kitColors.secondary,
        lineHeight: 1.6,
        ...textSx,
      }}
    >
      {moving ? (
        <>
          <Box
            component="span"
            sx={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}
          >
            {text}
          </Box>
          <Box
            component="span"
            aria-hidden
            style={{ ["--marquee-shift" as string]: `-${shiftPx}px` }}
            sx={{
              display: "inline-flex",
              gap: `${MARQUEE_GAP_PX}px`,
              animation: `${scroll} ${marqueeSeconds(shiftPx)}s linear infinite`,
              animationPlayState: work.animations ? "running" : "paused",
            }}
          >
            <span ref={measure}>{text}</span>
            <span>{text}</span>
          </Box>
        </>
      ) : (
        <span ref={measure}>{text}</span>
      )}
    </Box>
  );
}

function oneLine(text: string): string {
  return text.replace(/\s*\n\s*/g, " ");
}

export function NoticeCards({ notices }: { notices: readonly UserNotice[] }) {
  if (notices.length === 0) return null;
  return (
    <Box component="section" aria-label="公告" sx={{ display: "grid", gap: 1.25 }}>
      {notices.map((notice) => (
        <Box
          key={notice.id}
          component="article"
          sx={{ ...cardSx, position: "relative", px: 2, py: 1.25, overflow: "hidden" }}
        >
          {notice.title !== "" && <MarqueeLine text={oneLine(notice.title)} bold />}
          {notice.content !== "" && <MarqueeLine text={oneLine(notice.content)} />}
        </Box>
      ))}
    </Box>
  );
}
