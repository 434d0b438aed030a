// The demo world's fixed loopback layout (layout.json): where the fake account service, its
// endpoint mirrors, the line servers, the local web page and the line servers' name server
// listen. A development build bakes the same addresses into the UI (layout.json's "build"
// members, passed to Vite by CMake when ORVYN_DEMO is on), so they cannot move at run time.

import { readFileSync } from "node:fs";
import path from "node:path";

export interface Endpoint {
  address: string;
  port: number;
}

export interface DemoLayout {
  service: { addresses: string[]; port: number };
  page: Endpoint & { hostName: string };
  dns: Endpoint;
  /** One per line of the fixture's subscription, in line order. */
  lines: Endpoint[];
  account: { email: string; password: string };
  /** The UI's build-time settings of a demo build (VITE_* names). */
  build: Record<string, string>;
}

export const layoutFile = path.join(import.meta.dirname, "layout.json");

export function readLayout(file = layoutFile): DemoLayout {
  return JSON.parse(readFileSync(file, "utf8")) as DemoLayout;
}

export const demoLayout: Readonly<DemoLayout> = readLayout();

/** "http://address:port". */
export function httpOrigin(endpoint: Endpoint): string {
  return `http://${endpoint.address}:${endpoint.port}`;
}

/** The fake service's own page (e-mail codes, orders to pay) on its first address. */
export function serviceOrigin(layout: DemoLayout = demoLayout): string {
  return httpOrigin({ address: layout.service.addresses[0] ?? "127.0.0.1", port: layout.service.port });
}

/** The local web page under the name the line servers resolve, as a browser behind the proxy asks for it. */
export function pageUrl(layout: DemoLayout = demoLayout, pathname = "/"): string {
  return `http://${layout.page.hostName}:${layout.page.port}${pathname}`;
}

/** The connectivity check ("/generate_204") that the substitute engine's delay test fetches through a line. */
export function delayTestUrl(layout: DemoLayout = demoLayout): string {
  return `${httpOrigin(layout.page)}/generate_204`;
}

/** Problems in a layout: a baked setting that does not lead to the world that listens. Empty when sound. */
export function layoutProblems(layout: DemoLayout): string[] {
  const problems: string[] = [];
  const { service, build } = layout;
  const listening = new Set(service.addresses.map((a) => `${a}:${service.port}`));
  let api: URL | null = null;
  try {
    api = new URL(build.VITE_API_BASE_URL ?? "");
  } catch {
    problems.push("VITE_API_BASE_URL is not a URL");
  }
  if (api && api.port !== String(service.port)) {
    problems.push(`the API base URL's port ${api.port} is not the service's port ${service.port}`);
  }
  if (api && /^\d+\.\d+\.\d+\.\d+$/.test(api.hostname)) {
    problems.push("the API base URL names an address: discovery and pinning would have nothing to do");
  }
  for (const key of ["VITE_ENDPOINT_MIRROR_URLS", "VITE_FALLBACK_ENDPOINT_MIRROR_URLS"]) {
    const urls = (build[key] ?? "").split(",").filter((u) => u.trim() !== "");
    if (urls.length === 0) problems.push(`${key} lists no mirror`);
    for (const text of urls) {
      const url = new URL(text.trim());
      if (!listening.has(url.host))
        problems.push(`${key}: ${url.host} is not a listen address of the service`);
      if (!url.pathname.endsWith("/config.json")) problems.push(`${key}: ${text} is not a "config.json"`);
    }
  }
  if (build.VITE_CONNECTIVITY_CHECK_HOST !== `${layout.page.address}:${layout.page.port}`) {
    problems.push("the connectivity check host is not the local page");
  }
  const all: Endpoint[] = [
    ...service.addresses.map((address) => ({ address, port: service.port })),
    layout.page,
    ...layout.lines,
  ];
  for (const e of all) {
    if (!e.address.startsWith("127.")) problems.push(`${e.address} is not a loopback address`);
  }
  const keys = all.map((e) => `${e.address}:${e.port}`);
  if (new Set(keys).size !== keys.length) problems.push("two listeners share an address and port");
  return problems;
}
