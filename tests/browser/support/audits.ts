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

/**
 * Controls whose label replaces content that assistive technology would then never read: for
 * each control named by an `aria-label`, every word of its visible text (and the labels of
 * spinners and images inside it) must be in its name or its description (`aria-describedby`).
 * A control's content is presentational: a result or a spinner inside a labelled button is read
 * only through the button's name.
 */
export async function contentOutsideNames(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const controls = document.querySelectorAll(
      "button[aria-label], a[aria-label], [role][aria-label]:is([role=button],[role=link],[role=tab],[role=checkbox],[role=radio],[role=switch],[role=menuitem],[role=option])",
    );
    const hidden = (e: Element, root: Element): boolean => {
      for (let a: Element | null = e; a && a !== root.parentElement; a = a.parentElement) {
        if (a.getAttribute("aria-hidden") === "true") return true;
        const style = getComputedStyle(a);
        if (style.display === "none" || style.visibility === "hidden") return true;
      }
      return false;
    };
    const words = (text: string) =>
      text
        .split(/[\s，,、·:：()（）/|—–\-…。！？!?;；"“”]+/)
        .map((w) => w.trim())
        .filter((w) => w !== "" && /[\p{L}\p{N}]/u.test(w));
    const findings: string[] = [];
    for (const control of Array.from(controls)) {
      if (hidden(control, control) || control.closest("[aria-hidden='true'], [inert]")) continue;
      const name = control.getAttribute("aria-label") ?? "";
      const described = (control.getAttribute("aria-describedby") ?? "")
        .split(/\s+/)
        .map((id) => (id ? (document.getElementById(id)?.textContent ?? "") : ""))
        .join(" ");
      const read = `${name} ${described}`;
      const shown: string[] = [];
      const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const parent = node.parentElement;
        if (parent && !hidden(parent, control)) shown.push(node.textContent ?? "");
      }
      for (const inner of Array.from(control.querySelectorAll("[role=progressbar][aria-label], img[alt]"))) {
        if (!hidden(inner, control))
          shown.push(inner.getAttribute("aria-label") ?? inner.getAttribute("alt") ?? "");
      }
      // A word is read when its characters come in the name in that order ("载入更多记录" in
      // "载入更多佣金记录"); "已连接" is not read in "断开连接".
      const readIn = (word: string) => {
        let at = 0;
        for (const ch of word) {
          at = read.indexOf(ch, at);
          if (at < 0) return false;
          at += ch.length;
        }
        return true;
      };
      const missing = words(shown.join(" ")).filter((w) => !readIn(w));
      if (missing.length > 0) {
        findings.push(`${control.tagName.toLowerCase()} "${name}": ${[...new Set(missing)].join(" ")}`);
      }
    }
    return findings;
  });
}

/**
 * A screen reader's read of the page: Chromium's accessibility tree in document order, one line
 * per node that has a role other than generic or a name, indented by depth.
 */
export async function screenReaderRead(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Accessibility.enable");
    const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as {
      nodes: (AxNode & { nodeId: string; parentId?: string; childIds?: string[] })[];
    };
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const lines: string[] = [];
    const quiet = new Set(["generic", "none", "StaticText", "InlineTextBox", "LineBreak", "RootWebArea"]);
    const visit = (id: string, depth: number) => {
      const node = byId.get(id);
      if (!node) return;
      const role = node.role?.value ?? "";
      const name = (node.name?.value ?? "").trim();
      const shown = !node.ignored && (!quiet.has(role) || (role === "StaticText" && name !== ""));
      if (shown && !(role === "StaticText" && name === "")) {
        lines.push(`${"  ".repeat(depth)}${role}${name ? ` "${name}"` : ""}`);
      }
      for (const child of node.childIds ?? []) visit(child, shown ? depth + 1 : depth);
    };
    const root = nodes.find((n) => n.parentId === undefined);
    if (root) visit(root.nodeId, 0);
    return lines;
  } finally {
    await cdp.detach();
  }
}

export interface Announcement {
  text: string;
  /** The live region was in the page before the text came. */
  regionWasThere: boolean;
}

/**
 * Starts recording what the page's live regions announce: each time text arrives in a live
 * region, whether that region was already in the page (a region that arrives together with its
 * text is often not announced). Read the record with `announcements`.
 */
export async function watchLiveRegions(page: Page): Promise<void> {
  await page.evaluate(() => {
    const live = '[aria-live]:not([aria-live="off"]), [role=status], [role=alert], [role=log]';
    const known = new WeakSet<Element>();
    const record: { text: string; regionWasThere: boolean }[] = [];
    (window as unknown as { __announcements: typeof record }).__announcements = record;
    const remember = () => document.querySelectorAll(live).forEach((e) => known.add(e));
    remember();
    const regionOf = (node: Node): Element | null =>
      (node instanceof Element ? node : node.parentElement)?.closest(live) ?? null;
    new MutationObserver((mutations) => {
      const seen = new Set<Element>();
      const regions: Element[] = [];
      for (const m of mutations) {
        const targets = m.type === "characterData" ? [m.target] : [m.target, ...Array.from(m.addedNodes)];
        for (const t of targets) {
          const region = regionOf(t);
          if (region) regions.push(region);
        }
        // Regions inside what was added (a notice arriving with its own region), but not those of
        // a screen or a dialog that opens: those are read as the new context.
        for (const added of Array.from(m.addedNodes)) {
          if (!(added instanceof Element) || added.matches("main, [role=dialog]")) continue;
          if (added.querySelector("main, [role=dialog]")) continue;
          regions.push(...Array.from(added.querySelectorAll(live)));
        }
      }
      for (const region of regions) {
        // A region hidden from assistive technology announces nothing.
        if (seen.has(region) || region.closest("[aria-hidden='true']")) continue;
        seen.add(region);
        const text = (region.textContent ?? "").trim();
        if (text !== "") record.push({ text, regionWasThere: known.has(region) });
      }
      remember();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

export async function announcements(page: Page): Promise<Announcement[]> {
  return page.evaluate(
    () => (window as unknown as { __announcements?: Announcement[] }).__announcements ?? [],
  );
}
