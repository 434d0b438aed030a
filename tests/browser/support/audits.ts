// Layout and accessibility checks of the page in Chromium:
// - horizontal overflow at the phone width (the page, or any element sticking out of it unless a
//   scrolling or clipping box holds it);
// - accessible names of interactive elements, from Chromium's own accessibility tree;
// - text contrast (WCAG 2 AA: 4.5:1, or 3:1 for large text), with colours composited over the
//   backgrounds of the ancestors; disabled controls are exempt, as WCAG has it.

import type { Page } from "playwright-core";

export interface Overflow {
  scrollWidth: number;
  viewportWidth: number;
  offenders: string[];
}

export async function horizontalOverflow(page: Page): Promise<Overflow> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const describe = (e: Element) => {
      const text = (e.textContent ?? "").trim().slice(0, 30);
      const cls = typeof e.className === "string" ? e.className.split(/\s+/).slice(0, 2).join(".") : "";
      return `<${e.tagName.toLowerCase()}${cls ? ` class="${cls}"` : ""}>${text}`;
    };
    const heldInside = (e: Element): boolean => {
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX !== "visible" && a.getBoundingClientRect().right <= width + 0.5) return true;
      }
      return false;
    };
    // Visually hidden content (clipped to nothing, for assistive technology) shows nowhere.
    const clipped = (e: Element): boolean => {
      for (let a: Element | null = e; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        if ((style.clip !== "auto" && style.clip !== "") || style.clipPath !== "none") return true;
      }
      return false;
    };
    const offenders: string[] = [];
    for (const e of Array.from(document.body.querySelectorAll("*"))) {
      const rect = e.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      const style = getComputedStyle(e);
      if (style.visibility === "hidden" || style.position === "fixed") continue;
      if ((rect.right > width + 0.5 || rect.left < -0.5) && !heldInside(e) && !clipped(e)) {
        offenders.push(`${describe(e)} (${Math.round(rect.left)}…${Math.round(rect.right)})`);
      }
    }
    return {
      scrollWidth: Math.max(document.documentElement.scrollWidth, document.body.scrollWidth),
      viewportWidth: width,
      offenders: offenders.slice(0, 10),
    };
  });
}

const INTERACTIVE_ROLES = new Set([
  "button",
  "link",
  "checkbox",
  "radio",
  "switch",
  "tab",
  "menuitem",
  "menuitemcheckbox",
  "menuitemradio",
  "option",
  "slider",
  "spinbutton",
  "combobox",
  "textbox",
  "searchbox",
  "listbox",
  "PopUpButton",
  "ToggleButton",
]);

interface AxNode {
  ignored: boolean;
  role?: { value?: string };
  name?: { value?: string };
  backendDOMNodeId?: number;
}

/** Interactive elements (by Chromium's accessibility tree) without an accessible name. */
export async function unnamedControls(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Accessibility.enable");
    const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as { nodes: AxNode[] };
    const unnamed: string[] = [];
    for (const node of nodes) {
      const role = node.role?.value ?? "";
      if (node.ignored || !INTERACTIVE_ROLES.has(role) || (node.name?.value ?? "").trim() !== "") continue;
      let html = "";
      if (node.backendDOMNodeId !== undefined) {
        const answer = await cdp
          .send("DOM.getOuterHTML", { backendNodeId: node.backendDOMNodeId })
          .catch(() => ({ outerHTML: "" }));
        html = answer.outerHTML.replace(/\s+/g, " ").slice(0, 160);
      }
      unnamed.push(`${role}: ${html}`);
    }
    return unnamed;
  } finally {
    await cdp.detach();
  }
}

export interface ContrastFailure {
  text: string;
  ratio: number;
  needed: number;
  colour: string;
  background: string;
}

/** Texts whose contrast with their background is below WCAG AA. */
export async function contrastFailures(page: Page): Promise<ContrastFailure[]> {
  return page.evaluate(() => {
    type Rgba = [number, number, number, number];
    const parse = (text: string): Rgba | null => {
      const m = /rgba?\(([^)]+)\)/.exec(text);
      if (!m) return null;
      const parts = (m[1] ?? "")
        .split(/[\s,/]+/)
        .filter(Boolean)
        .map(Number);
      return [parts[0] ?? 0, parts[1] ?? 0, parts[2] ?? 0, parts[3] ?? 1];
    };
    const over = (top: Rgba, bottom: Rgba): Rgba => {
      const a = top[3];
      return [
        top[0] * a + bottom[0] * (1 - a),
        top[1] * a + bottom[1] * (1 - a),
        top[2] * a + bottom[2] * (1 - a),
        1,
      ];
    };
    const luminance = (c: Rgba) => {
      const ch = (v: number) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2]);
    };
    const ratio = (a: Rgba, b: Rgba) => {
      const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
      return (l1 + 0.05) / (l2 + 0.05);
    };
    const css = (c: Rgba) => `rgb(${c.slice(0, 3).map(Math.round).join(", ")})`;

    /** The backdrop behind an element: its and its ancestors' backgrounds over white; null over images. */
    const backdrop = (e: Element): Rgba | null => {
      const layers: Rgba[] = [];
      for (let a: Element | null = e; a; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.backgroundImage !== "none") return null;
        const bg = parse(style.backgroundColor);
        if (bg && bg[3] > 0) {
          layers.push(bg);
          if (bg[3] >= 1) break;
        }
      }
      return layers.reverse().reduce<Rgba>((under, layer) => over(layer, under), [255, 255, 255, 1]);
    };
    const opacity = (e: Element) => {
      let o = 1;
      for (let a: Element | null = e; a; a = a.parentElement) o *= Number(getComputedStyle(a).opacity);
      return o;
    };
    const disabled = (e: Element) => e.closest(":disabled, [aria-disabled='true'], .Mui-disabled") !== null;

    const failures: {
      text: string;
      ratio: number;
      needed: number;
      colour: string;
      background: string;
    }[] = [];
    const seen = new Set<Element>();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = (node.textContent ?? "").trim();
      const e = node.parentElement;
      if (text === "" || !e || seen.has(e)) continue;
      seen.add(e);
      const rect = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      // Hidden, or visually hidden text for assistive technology only (a 1 px clipped box).
      if (rect.width <= 1 || rect.height <= 1 || style.visibility === "hidden" || style.display === "none")
        continue;
      if (e.closest("[aria-hidden='true'], [inert]") !== null || disabled(e)) continue;
      const colour = parse(style.color);
      const bg = backdrop(e);
      if (!colour || !bg) continue;
      const o = opacity(e);
      if (o === 0) continue;
      const shown = over([colour[0], colour[1], colour[2], colour[3] * o], bg);
      const size = parseFloat(style.fontSize);
      const bold = Number(style.fontWeight) >= 700;
      const needed = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
      const r = ratio(shown, bg);
      if (r + 0.005 < needed) {
        failures.push({
          text: text.slice(0, 40),
          ratio: Math.round(r * 100) / 100,
          needed,
          colour: css(shown),
          background: css(bg),
        });
      }
    }
    return failures;
  });
}
