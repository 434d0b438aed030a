// Renders the line list of the lines screen with 500 lines (test results shown) and prints the
// time of each render: React's render and commit, the DOM and the styles, in jsdom (so without
// the browser's layout and paint). Each run is a fresh mount; the first runs warm up.
//
//   NODE_ENV=production npx tsx bench/line_list.bench.tsx [runs] [--json]
// (without NODE_ENV=production React and MUI run their development builds, several times slower)
import { JSDOM } from "jsdom";
import type { BoardLine } from "../ui/core/lines";

const dom = new JSDOM('<!doctype html><html><head></head><body><div id="root"></div></body></html>', {
  pretendToBeVisual: true,
  url: "http://localhost/",
});
const g = globalThis as Record<string, unknown>;
for (const key of ["window", "document", "navigator", "HTMLElement", "Element", "Node", "getComputedStyle"]) {
  if (key === "navigator" && key in g) continue; // newer Node versions have one of their own
  g[key] = (dom.window as unknown as Record<string, unknown>)[key];
}
g.requestAnimationFrame = dom.window.requestAnimationFrame.bind(dom.window);
g.cancelAnimationFrame = dom.window.cancelAnimationFrame.bind(dom.window);

const LINES = 500;
const WARMUP = 3;
const json = process.argv.includes("--json");
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 7);

const { flushSync } = await import("react-dom");
const { createRoot } = await import("react-dom/client");
const { LineRows } = await import("../ui/screens/lines/LineRows");

const regions = ["🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇸🇬 新加坡", "🇹🇼 台湾"];
const lines: BoardLine[] = Array.from({ length: LINES }, (_, i) => ({
  id: i + 1,
  name: `${regions[i % regions.length]} ${String(i + 1).padStart(3, "0")}`,
  type: "vless",
  tags: i % 3 === 0 ? ["IPv6"] : [],
  isOnline: true,
  rate: 1 + (i % 3) * 0.5,
}));
const results = new Map(lines.map((l, i) => [l.id, i % 10 === 0 ? ("timeout" as const) : 40 + (i % 200)]));

const times: number[] = [];
for (let i = 0; i < WARMUP + runs; i++) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const started = performance.now();
  flushSync(() =>
    root.render(
      <LineRows
        lines={lines}
        selectedId={lines[250]!.id}
        results={results}
        testing={false}
        warnIds={new Set()}
        onChoose={() => undefined}
        scrollKey={`run-${i}`}
      />,
    ),
  );
  const elapsed = performance.now() - started;
  if (container.querySelectorAll("button").length < LINES) throw new Error("the list did not render");
  if (i >= WARMUP) times.push(elapsed);
  root.unmount();
  container.remove();
}
if (json) {
  console.log(JSON.stringify({ bench: "linelist", lines: LINES, renderMs: times.map((t) => +t.toFixed(1)) }));
} else {
  const sorted = [...times].sort((a, b) => a - b);
  console.log(
    `line list, ${LINES} lines (jsdom): median ${sorted[Math.floor(runs / 2)]!.toFixed(1)} ms over ${runs} runs`,
  );
}
process.exit(0);
