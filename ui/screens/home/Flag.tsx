// A line's flag (its leading symbol, or the flag of its region), or a globe when it has none.
import type { BoardLine } from "../../core/lines";
import { lineFlag } from "../../core/lines";
import { kitColors } from "../../components/palette";
import { PublicIcon } from "./icons";

export function Flag({ line, size = 26 }: { line: Pick<BoardLine, "name" | "tags">; size?: number }) {
  const flag = lineFlag(line.name, line.tags);
  if (flag === null) return <PublicIcon aria-hidden sx={{ fontSize: size, color: kitColors.muted }} />;
  // A plain style: the line list draws hundreds of these.
  return (
    <span
      aria-hidden
      style={{ fontSize: size - 4, lineHeight: 1, width: size, flexShrink: 0, textAlign: "center" }}
    >
      {flag}
    </span>
  );
}
