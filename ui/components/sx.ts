// Puts a caller's `sx` after a component's own styles, whatever form it takes.
import type { SxProps, Theme } from "@mui/material/styles";

export function withSx(own: SxProps<Theme>, sx: SxProps<Theme> | undefined): SxProps<Theme> {
  const ownList: readonly unknown[] = Array.isArray(own) ? own : [own];
  const sxList: readonly unknown[] = sx === undefined ? [] : Array.isArray(sx) ? sx : [sx];
  return [...ownList, ...sxList] as SxProps<Theme>;
}
