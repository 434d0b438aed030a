// The frame every screen sits in: a phone-like column with an optional top bar, and helpers for
// content meant for assistive technology only.
import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import IconButton from "@mui/material/IconButton";
import type { SxProps, Theme } from "@mui/material/styles";
import Typography from "@mui/material/Typography";
import type { HTMLAttributes, ReactNode, Ref } from "react";
import { ChevronLeftIcon } from "./icons";
import { columnMaxWidth, kitColors } from "./palette";
import { withSx } from "./sx";

/** Hides an element visually while leaving it in the accessibility tree. */
export const visuallyHiddenStyle = {
  position: "absolute",
  width: 1,
  height: 1,
  padding: 0,
  margin: -1,
  overflow: "hidden",
  clip: "rect(0 0 0 0)",
  whiteSpace: "nowrap",
  border: 0,
} as const;

export interface ScreenFrameProps {
  children: ReactNode;
  /** Id of the element that names the screen (usually the top bar's title). */
  labelledBy?: string;
  ariaLabel?: string;
  className?: string;
  sx?: SxProps<Theme>;
}

/** The screen's main landmark: a column at most 390 px wide, centred, the full window high. */
export function ScreenFrame({ children, labelledBy, ariaLabel, className, sx }: ScreenFrameProps) {
  return (
    <Box
      component="main"
      aria-labelledby={labelledBy}
      aria-label={labelledBy ? undefined : ariaLabel}
      className={className}
      sx={withSx(
        {
          position: "relative",
          display: "flex",
          flexDirection: "column",
          width: "100%",
          maxWidth: columnMaxWidth,
          minHeight: "100vh",
          mx: "auto",
          bgcolor: kitColors.page,
          color: kitColors.text,
        },
        sx,
      )}
    >
      {children}
    </Box>
  );
}

export interface TopBarProps {
  /** The bar's title; a level-one heading unless `titleAs` says "span". None leaves the middle empty. */
  title?: ReactNode;
  titleAs?: "h1" | "span";
  onBack: () => void;
  /** Accessible label of the back button; "返回" by default. */
  backLabel?: string;
  backButtonRef?: Ref<HTMLButtonElement>;
  /** Content at the end of the bar (actions). */
  end?: ReactNode;
  /** Names the bar as a region of its own. */
  ariaLabel?: string;
  /** Id of the title heading, for `ScreenFrame`'s `labelledBy`. */
  titleId?: string;
  backDisabled?: boolean;
}

/** A bar at the top of a screen: back button, centred title, end actions. */
export function TopBar({
  title,
  onBack,
  backLabel = "返回",
  backButtonRef,
  end,
  ariaLabel,
  titleId,
  backDisabled,
  titleAs = "h1",
}: TopBarProps) {
  return (
    <Box
      component="header"
      role={ariaLabel ? "region" : undefined}
      aria-label={ariaLabel}
      sx={{
        position: "sticky",
        top: 0,
        zIndex: 2,
        display: "grid",
        gridTemplateColumns: "minmax(48px, 1fr) minmax(0, auto) minmax(48px, 1fr)",
        alignItems: "center",
        minHeight: 52,
        px: 0.5,
        bgcolor: kitColors.page,
      }}
    >
      <Box sx={{ justifySelf: "start" }}>
        <IconButton
          ref={backButtonRef}
          aria-label={backLabel}
          onClick={onBack}
          disabled={backDisabled}
          sx={{ color: kitColors.text }}
        >
          <ChevronLeftIcon />
        </IconButton>
      </Box>
      {title === undefined || title === null || title === "" ? (
        <span />
      ) : (
        <Typography
          id={titleId}
          component={titleAs}
          noWrap
          sx={{ fontSize: 17, fontWeight: 600, textAlign: "center", color: kitColors.text }}
        >
          {title}
        </Typography>
      )}
      <Box sx={{ justifySelf: "end", display: "flex", alignItems: "center", gap: 0.5, pr: 0.5 }}>{end}</Box>
    </Box>
  );
}

export type VisuallyHiddenProps = {
  children?: ReactNode;
  ref?: Ref<HTMLSpanElement>;
} & HTMLAttributes<HTMLSpanElement>;

/** Text for assistive technology only (also usable as a hidden live region: pass `role`). */
export function VisuallyHidden({ children, style, ref, ...rest }: VisuallyHiddenProps) {
  return (
    <span {...rest} ref={ref} style={{ ...visuallyHiddenStyle, ...style }}>
      {children}
    </span>
  );
}

export interface HiddenButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  id?: string;
}

/** A button hidden from sight until it has keyboard focus; then it shows at the top of the column. */
export function HiddenButton({ label, onClick, disabled, id }: HiddenButtonProps) {
  return (
    <ButtonBase
      id={id}
      onClick={onClick}
      disabled={disabled}
      sx={{
        ...visuallyHiddenStyle,
        "&:focus-visible": {
          clip: "auto",
          width: "auto",
          height: "auto",
          margin: 0,
          overflow: "visible",
          top: 8,
          left: 8,
          zIndex: 10,
          px: 1.5,
          py: 0.75,
          borderRadius: 2,
          bgcolor: kitColors.surface,
          color: kitColors.text,
          boxShadow: 3,
          fontSize: 14,
        },
      }}
    >
      {label}
    </ButtonBase>
  );
}
