// A scroll area that refreshes when pulled down from its top. A press of the primary pointer
// (mouse or pen through pointer events, a finger through touch events, so that the browser's own
// scrolling keeps working) that starts while the area is at its top is tracked; the pull distance
// is the downward travel times `factor`, at most `maxPx`; moving back above the start, or the area
// scrolling away from its top, resets it to 0; letting go at `thresholdPx` or more calls
// `onRefresh`. While `refreshing`, the indicator rests with a spinner and `busyStatusText` is
// announced.
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import type { SxProps, Theme } from "@mui/material/styles";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type Ref,
} from "react";
import { ArrowDownwardIcon } from "./icons";
import { VisuallyHidden } from "./Layout";
import { kitColors } from "./palette";
import {
  arrowOpacity,
  arrowRotation,
  followOffset,
  indicatorRoom,
  pullDistance,
  pullProgress,
  releaseRefreshes,
} from "./pullRules";
import { withSx } from "./sx";

export type PullIndicator = "arrow-opacity" | "arrow-rotate" | "progress" | "follow";

export interface PullToRefreshProps {
  factor: number;
  maxPx: number;
  thresholdPx: number;
  refreshing: boolean;
  /** No new pull is tracked (a running load, a test, …). */
  disabled?: boolean;
  onRefresh: () => void;
  /** Accessible label of the spinner shown while refreshing. */
  spinnerLabel: string;
  /** Announced (politely, visually hidden) while refreshing. */
  busyStatusText?: string;
  /**
   * How the pull shows: an arrow fading in (default) or turning, a progress ring filling up to
   * the threshold (all three open room above the content), or a round badge that follows the
   * finger over the content from `thresholdPx` above its resting place.
   */
  indicator?: PullIndicator;
  children: ReactNode;
  /** The scroll area itself (to scroll it back to the top, to find rows in it). */
  scrollRef?: Ref<HTMLDivElement>;
  ariaLabel?: string;
  className?: string;
  sx?: SxProps<Theme>;
}

interface Gesture {
  kind: "pointer" | "touch";
  id: number;
  startY: number;
  distance: number;
}

// A pull shorter than this is still a click on whatever was pressed.
const clickSlopPx = 4;

function atTop(element: HTMLElement): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node.scrollTop > 0) {
      return false;
    }
  }
  return (document.scrollingElement?.scrollTop ?? 0) <= 0;
}

function setRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") {
    ref(value);
  } else if (ref) {
    ref.current = value;
  }
}

export function PullToRefresh(props: PullToRefreshProps) {
  const {
    refreshing,
    spinnerLabel,
    busyStatusText,
    indicator = "arrow-opacity",
    children,
    scrollRef,
    ariaLabel,
    className,
    sx,
    maxPx,
    thresholdPx,
  } = props;
  const area = useRef<HTMLDivElement | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const suppressClick = useRef(false);
  const latest = useRef(props);
  const [distance, setDistance] = useState(0);
  const [tracking, setTracking] = useState(false);

  useLayoutEffect(() => {
    latest.current = props;
  });

  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      area.current = element;
      setRef(scrollRef, element);
    },
    [scrollRef],
  );

  const begin = useCallback((kind: Gesture["kind"], id: number, y: number): boolean => {
    const { disabled, refreshing: busy } = latest.current;
    if (gesture.current || disabled || busy || !area.current || !atTop(area.current)) {
      return false;
    }
    gesture.current = { kind, id, startY: y, distance: 0 };
    suppressClick.current = false;
    setTracking(true);
    return true;
  }, []);

  /** Follows the press to `y`; returns whether the area is being pulled. */
  const follow = useCallback((kind: Gesture["kind"], id: number, y: number): boolean => {
    const current = gesture.current;
    if (!current || current.kind !== kind || current.id !== id || !area.current) {
      return false;
    }
    const { factor, maxPx: max, disabled, refreshing: busy } = latest.current;
    const travel = y - current.startY;
    if (disabled || busy || travel <= 0 || !atTop(area.current)) {
      // Pulling starts over from here.
      current.startY = travel <= 0 || !atTop(area.current) ? y : current.startY;
      current.distance = 0;
    } else {
      current.distance = pullDistance(travel, factor, max);
    }
    if (current.distance > clickSlopPx) {
      suppressClick.current = true;
    }
    setDistance(current.distance);
    return current.distance > 0;
  }, []);

  const finish = useCallback((kind: Gesture["kind"], id: number, release: boolean) => {
    const current = gesture.current;
    if (!current || current.kind !== kind || current.id !== id) {
      return;
    }
    gesture.current = null;
    setTracking(false);
    setDistance(0);
    const { disabled, refreshing: busy, thresholdPx: threshold, onRefresh } = latest.current;
    if (release && !disabled && !busy && releaseRefreshes(current.distance, threshold)) {
      onRefresh();
    }
  }, []);

  // Mouse and pen: follow the press on the window until it ends, wherever the pointer goes.
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.pointerType === "touch" || !event.isPrimary || event.button !== 0) {
      return;
    }
    const id = event.pointerId;
    if (!begin("pointer", id, event.clientY)) {
      return;
    }
    const move = (e: PointerEvent) => {
      if (follow("pointer", e.pointerId, e.clientY)) {
        window.getSelection()?.removeAllRanges();
      }
    };
    const end = (e: PointerEvent) => {
      if (e.pointerId !== id) return;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      finish("pointer", id, e.type === "pointerup");
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  // A pull that moved the indicator is not also a click on the row it started on.
  const onClickCapture = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      event.stopPropagation();
      event.preventDefault();
    }
  };

  // Touch: listeners of our own, so that a pull can hold back the browser's overscroll.
  useEffect(() => {
    const element = area.current;
    if (!element) {
      return;
    }
    const onTouchStart = (e: TouchEvent) => {
      const touch = e.touches.length === 1 ? e.touches[0] : undefined;
      if (touch) {
        begin("touch", touch.identifier, touch.clientY);
      }
    };
    const onTouchMove = (e: TouchEvent) => {
      const current = gesture.current;
      if (!current || current.kind !== "touch") return;
      const touch = Array.from(e.touches).find((t) => t.identifier === current.id);
      if (touch && follow("touch", touch.identifier, touch.clientY) && e.cancelable) {
        e.preventDefault();
      }
    };
    const onTouchEnd = (e: TouchEvent) => {
      const current = gesture.current;
      if (!current || current.kind !== "touch") return;
      const ended = Array.from(e.changedTouches).some((t) => t.identifier === current.id);
      if (ended) {
        finish("touch", current.id, e.type === "touchend");
      }
    };
    element.addEventListener("touchstart", onTouchStart, { passive: true });
    element.addEventListener("touchmove", onTouchMove, { passive: false });
    element.addEventListener("touchend", onTouchEnd);
    element.addEventListener("touchcancel", onTouchEnd);
    return () => {
      element.removeEventListener("touchstart", onTouchStart);
      element.removeEventListener("touchmove", onTouchMove);
      element.removeEventListener("touchend", onTouchEnd);
      element.removeEventListener("touchcancel", onTouchEnd);
    };
  }, [begin, follow, finish]);

  // A gesture left open when the area goes away ends without refreshing.
  useEffect(
    () => () => {
      gesture.current = null;
    },
    [],
  );

  const springBack = tracking ? "none" : "200ms cubic-bezier(0.4, 0, 0.2, 1)";
  const spinner = <CircularProgress aria-label={spinnerLabel} size={24} thickness={4.5} />;

  let indicatorView: ReactNode;
  if (indicator === "follow") {
    const visible = refreshing || distance > 0;
    indicatorView = (
      <Box
        aria-hidden={refreshing ? undefined : true}
        sx={{
          position: "absolute",
          top: 0,
          left: 0,
          right: 0,
          height: 0,
          zIndex: 3,
          display: "flex",
          justifyContent: "center",
          pointerEvents: "none",
        }}
      >
        <Box
          className="pull-indicator"
          style={{
            transform: `translateY(${followOffset(distance, thresholdPx, refreshing)}px)`,
            opacity: refreshing ? 1 : arrowOpacity(distance, thresholdPx),
            transition: tracking ? "none" : `transform ${springBack}, opacity ${springBack}`,
            visibility: visible ? "visible" : "hidden",
          }}
          sx={{
            mt: 1,
            width: 32,
            height: 32,
            borderRadius: "50%",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            bgcolor: kitColors.surface,
            color: kitColors.primary,
            boxShadow: "0 2px 8px rgba(27, 31, 42, 0.16)",
          }}
        >
          {refreshing ? (
            <CircularProgress aria-label={spinnerLabel} size={18} thickness={5} />
          ) : (
            <ArrowDownwardIcon
              sx={{ fontSize: 18 }}
              style={{ transform: `rotate(${arrowRotation(distance, thresholdPx)}deg)` }}
            />
          )}
        </Box>
      </Box>
    );
  } else {
    let pullView: ReactNode = null;
    if (!refreshing && distance > 0) {
      if (indicator === "progress") {
        pullView = (
          <CircularProgress
            aria-hidden
            variant="determinate"
            value={pullProgress(distance, thresholdPx)}
            size={24}
            thickness={4.5}
          />
        );
      } else {
        const style =
          indicator === "arrow-rotate"
            ? { transform: `rotate(${arrowRotation(distance, maxPx)}deg)` }
            : { opacity: arrowOpacity(distance, maxPx) };
        pullView = <ArrowDownwardIcon aria-hidden sx={{ color: kitColors.secondary }} style={style} />;
      }
    }
    indicatorView = (
      <Box
        className="pull-indicator"
        style={{
          height: indicatorRoom(distance, maxPx, refreshing),
          transition: tracking ? "none" : `height ${springBack}`,
        }}
        sx={{
          flex: "0 0 auto",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          overflow: "hidden",
        }}
      >
        {refreshing ? spinner : pullView}
      </Box>
    );
  }

  return (
    <Box
      ref={attach}
      className={className ? `pull-to-refresh ${className}` : "pull-to-refresh"}
      aria-label={ariaLabel}
      role={ariaLabel ? "region" : undefined}
      aria-busy={refreshing || undefined}
      onPointerDown={onPointerDown}
      onClickCapture={onClickCapture}
      sx={withSx(
        {
          position: "relative",
          display: "flex",
          flexDirection: "column",
          flex: "1 1 auto",
          minHeight: 0,
          overflowY: "auto",
          // No overscroll-behavior: WebKitGTK then keeps every wheel and trackpad scroll over the
          // area to itself, also while the area has nothing to scroll (on most screens it grows
          // with its content and the page scrolls), and nothing moves. A pull holds the browser's
          // overscroll back through its touch listener.
          userSelect: tracking && distance > 0 ? "none" : undefined,
        },
        sx,
      )}
    >
      {busyStatusText !== undefined && (
        <VisuallyHidden role="status" aria-live="polite">
          {refreshing ? busyStatusText : ""}
        </VisuallyHidden>
      )}
      {indicatorView}
      {children}
    </Box>
  );
}
