// A sheet that slides up from the bottom of the column: a modal dialog with an optional title,
// drag handle and close button. While not dismissible (busy), backdrop, Escape, handle and close
// button leave it open. Focus returns to where it was when the sheet closes.
import Box from "@mui/material/Box";
import Drawer from "@mui/material/Drawer";
import IconButton from "@mui/material/IconButton";
import Typography from "@mui/material/Typography";
import {
  useEffect,
  useId,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { CloseIcon } from "./icons";
import { columnMaxWidth, kitColors } from "./palette";

export interface BottomSheetProps {
  open: boolean;
  onClose: () => void;
  /** Default true: a tap on the backdrop and Escape call `onClose`. */
  dismissible?: boolean;
  title?: ReactNode;
  /** Names the sheet when it has no title (or names it differently). */
  ariaLabel?: string;
  /** Id of the element that describes the sheet. */
  ariaDescribedBy?: string;
  /** A handle at the top: dragging it down by `closeDistancePx` or more closes; Enter or Space closes. */
  dragHandle?: { label: string; closeDistancePx: number };
  closeButton?: { label: string };
  children: ReactNode;
  /** A row under the scrolling content that always stays in view (the sheet's buttons). */
  actions?: ReactNode;
  /** Called when the closing slide has finished. */
  onExited?: () => void;
}

export function BottomSheet({
  open,
  onClose,
  dismissible = true,
  title,
  ariaLabel,
  ariaDescribedBy,
  dragHandle,
  closeButton,
  children,
  actions,
  onExited,
}: BottomSheetProps) {
  const titleId = useId();
  const hasTitle = title !== undefined && title !== null && title !== "";
  const [dragOffset, setDragOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const endDrag = useRef<(() => void) | null>(null);

  useEffect(() => () => endDrag.current?.(), []);
  useEffect(() => {
    if (open) {
      setDragOffset(0);
    }
  }, [open]);

  const close = () => {
    if (dismissible) {
      onClose();
    }
  };

  const startDrag = (event: ReactPointerEvent<HTMLElement>) => {
    if (!dragHandle || !dismissible || !event.isPrimary || event.button !== 0 || endDrag.current) {
      return;
    }
    event.preventDefault();
    const startY = event.clientY;
    const pointerId = event.pointerId;
    let offset = 0;
    setDragging(true);
    const move = (e: PointerEvent) => {
      if (e.pointerId !== pointerId) return;
      offset = Math.max(0, e.clientY - startY);
      setDragOffset(offset);
    };
    const finish = (e: PointerEvent) => {
      if (e.pointerId !== pointerId) return;
      stop();
      if (e.type === "pointerup" && offset >= dragHandle.closeDistancePx) {
        onClose();
      } else {
        setDragOffset(0);
      }
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", finish);
      window.removeEventListener("pointercancel", finish);
      endDrag.current = null;
      setDragging(false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", finish);
    window.addEventListener("pointercancel", finish);
    endDrag.current = stop;
  };

  const handleKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      close();
    }
  };

  return (
    <Drawer
      anchor="bottom"
      open={open}
      onClose={close}
      slotProps={{
        paper: {
          role: "dialog",
          "aria-modal": true,
          "aria-labelledby": !ariaLabel && hasTitle ? titleId : undefined,
          "aria-label": ariaLabel,
          "aria-describedby": ariaDescribedBy,
          elevation: 0,
          sx: {
            left: 0,
            right: 0,
            mx: "auto",
            width: "100%",
            maxWidth: columnMaxWidth,
            maxHeight: "calc(100% - 32px)",
            bgcolor: "transparent",
            overflow: "visible",
            outline: "none",
          },
        },
        transition: { onExited },
      }}
    >
      <Box
        className="bottom-sheet"
        sx={{
          display: "flex",
          flexDirection: "column",
          flex: "0 1 auto",
          minHeight: 0,
          bgcolor: kitColors.surface,
          color: kitColors.text,
          borderTopLeftRadius: 20,
          borderTopRightRadius: 20,
          boxShadow: "0 -8px 24px rgba(27, 31, 42, 0.12)",
          pb: "env(safe-area-inset-bottom)",
        }}
        style={{
          transform: dragOffset > 0 ? `translateY(${dragOffset}px)` : "none",
          transition: dragging ? "none" : "transform 200ms cubic-bezier(0.4, 0, 0.2, 1)",
        }}
      >
        {dragHandle && (
          <Box
            role="button"
            tabIndex={0}
            aria-label={dragHandle.label}
            aria-disabled={!dismissible || undefined}
            onPointerDown={startDrag}
            onKeyDown={handleKey}
            sx={{
              display: "flex",
              justifyContent: "center",
              alignItems: "center",
              height: 28,
              flex: "0 0 auto",
              cursor: dismissible ? (dragging ? "grabbing" : "grab") : "default",
              touchAction: "none",
              userSelect: "none",
              borderTopLeftRadius: 20,
              borderTopRightRadius: 20,
              "&:focus-visible": { outline: `2px solid ${kitColors.primary}`, outlineOffset: -2 },
            }}
          >
            <Box sx={{ width: 40, height: 5, borderRadius: 3, bgcolor: kitColors.divider }} />
          </Box>
        )}
        {(hasTitle || closeButton) && (
          <Box
            sx={{
              display: "flex",
              alignItems: "center",
              gap: 1,
              flex: "0 0 auto",
              px: 2.5,
              pt: dragHandle ? 0.5 : 2,
              pb: 1,
            }}
          >
            {hasTitle && (
              <Typography
                id={titleId}
                component="h2"
                sx={{ flex: "1 1 auto", fontSize: 17, fontWeight: 600 }}
              >
                {title}
              </Typography>
            )}
            {closeButton && (
              <IconButton
                aria-label={closeButton.label}
                onClick={close}
                disabled={!dismissible}
                size="small"
                sx={{ ml: "auto", color: kitColors.secondary }}
              >
                <CloseIcon />
              </IconButton>
            )}
          </Box>
        )}
        <Box
          sx={{
            flex: "1 1 auto",
            minHeight: 0,
            overflowY: "auto",
            overscrollBehavior: "contain",
            px: 2.5,
            pt: hasTitle || closeButton || dragHandle ? 0 : 2.5,
            pb: actions ? 1 : 2.5,
          }}
        >
          {children}
        </Box>
        {actions && (
          <Box sx={{ display: "flex", gap: 1.5, flex: "0 0 auto", px: 2.5, pt: 1, pb: 2.5 }}>{actions}</Box>
        )}
      </Box>
    </Drawer>
  );
}
