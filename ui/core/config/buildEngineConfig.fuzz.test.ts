// Mutated subscriptions either build into a configuration the engine accepts or fail with
// one of the defined messages; never with anything else.

import { fixtureJson, fixtureText } from "../testdata/load";
import { engineProblems } from "../testdata/engineChecks";
import type { Json, JsonObject } from "../json";
import { LineNotFoundError } from "../lines/resolveLine";
import {
  buildEngineConfig,
  EngineConfigError,
  NO_LINE_SELECTED_MESSAGE,
  SHARE_URI_FORM_MESSAGE,
} from "./buildEngineConfig";
import { clashApiPort } from "./clashApi";
import type { Platform } from "./platform";

/** A small seeded generator (mulberry32), so a failing case can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const INTERESTING: Json[] = [
  null,
  true,
  false,
  0,
  -1,
  443,
  65536,
  1.5,
  "",
  " ",
  "cn",
  "direct",
  "proxy",
  "local",
  "remote",
  "proxy-selector",
  "selector",
  "urltest",
  "block",
  "dns",
  "wireguard",
  "vless",
  "tun",
  "mixed",
  "tls://[::1]:99999",
  "https://",
  "h3://x",
  "rcode://success",
  "dhcp://auto",
  "fakeip",
  "udp://1.1.1.1:53/x",
  "geosite-cn",
  "🇭🇰 香港",
  "[]",
  "{",
  "\u0000",
  [],
  {},
  ["cn"],
  ["h3"],
  { type: "vless", tag: "x" },
  { server: "local" },
];

interface Slot {
  parent: JsonObject | Json[];
  key: string | number;
}

function slots(root: Json): Slot[] {
  const found: Slot[] = [];
  const stack: Json[] = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (Array.isArray(node)) {
      node.forEach((child, i) => {
        found.push({ parent: node, key: i });
        stack.push(child);
      });
    } else if (node !== null && typeof node === "object") {
      for (const [key, child] of Object.entries(node)) {
        found.push({ parent: node, key });
        stack.push(child);
      }
    }
  }
  return found;
}

function mutate(root: JsonObject, next: () => number): void {
  const all = slots(root);
  if (all.length === 0) {
    return;
  }
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!;
  const { parent, key } = pick(all);
  const choice = next();
  if (choice < 0.3) {
    if (Array.isArray(parent)) {
      parent.splice(key as number, 1);
    } else {
      delete parent[key as string];
    }
  } else if (choice < 0.8) {
    (parent as Record<string | number, Json>)[key] = structuredClone(pick(INTERESTING));
  } else if (Array.isArray(parent)) {
    parent.push(structuredClone(parent[key as number]!));
  } else {
    const value = parent[key as string]!;
    parent[`${key as string}`] = Array.isArray(value) ? (value[0] ?? null) : [value];
  }
}

function mutateText(text: string, next: () => number): string {
  const at = Math.floor(next() * text.length);
  return next() < 0.5
    ? text.slice(0, at)
    : `${text.slice(0, at)}${'{}[],:"#x'[Math.floor(next() * 9)]}${text.slice(at)}`;
}

function parserMessage(body: string): string | null {
  try {
    JSON.parse(body.trim());
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

const BASES = [
  "full-subscription.json",
  "legacy-dns.json",
  "china-rules.json",
  "urltest-auto.json",
  "nested-groups.json",
];
const LINES = [
  '{"id":1,"name":"🇯🇵 日本 01","type":"trojan"}',
  '{"id":2,"name":"HK","type":"vless"}',
  '{"id":3,"name":"nowhere","type":""}',
  '{"id":4,"name":"  "}',
  "not json",
];
const PLATFORMS: Platform[] = ["macos", "linux", "windows", "other"];
const SECRET = "fuzz-secret-0123456789";

describe("mutated subscriptions", () => {
  it("the engine checks find the faults of an unbuilt subscription", () => {
    const raw = fixtureJson<JsonObject>("full-subscription.json");
    expect(
      engineProblems(raw, { controller: "127.0.0.1:9090", secret: SECRET, tun: false }).length,
    ).toBeGreaterThan(10);
  });

  it.each([1, 2, 3, 4])("seed %i: build a valid configuration or fail with a defined message", (seed) => {
    const next = random(seed);
    let built = 0;
    for (let round = 0; round < 150; round++) {
      const base = BASES[Math.floor(next() * BASES.length)]!;
      const config = fixtureJson<JsonObject>(base);
      const mutations = 1 + Math.floor(next() * 5);
      for (let i = 0; i < mutations; i++) {
        mutate(config, next);
      }
      let body = JSON.stringify(config);
      if (next() < 0.15) {
        body = mutateText(body, next);
      }
      if (next() < 0.05) {
        body = fixtureText(base).replace("{", "vless://u@h:1#HK ");
      }
      const selectedLineJson = LINES[Math.floor(next() * LINES.length)]!;
      const tunMode = next() < 0.5;
      const platform = PLATFORMS[Math.floor(next() * PLATFORMS.length)]!;
      const context = `seed ${seed} round ${round} (${base}, tun ${tunMode}, ${platform}): ${body.slice(0, 300)}`;
      let text: string | undefined;
      let failure: unknown;
      try {
        text = buildEngineConfig({
          subscriptionBody: body,
          selectedLineJson,
          clashGlobal: next() < 0.5,
          tunMode,
          directList: { domains: ["api.example.com"], ips: ["203.0.113.1"] },
          clashApiSecret: SECRET,
          platform,
          settings: { publicResolverTlsName: "resolver.test" },
        });
      } catch (error) {
        failure = error;
      }
      if (text !== undefined) {
        const problems = engineProblems(JSON.parse(text) as JsonObject, {
          controller: `127.0.0.1:${clashApiPort(tunMode, platform)}`,
          secret: SECRET,
          tun: tunMode && platform !== "other",
        });
        expect(problems, context).toEqual([]);
        built++;
      } else {
        expect(failure, context).toBeInstanceOf(EngineConfigError);
        const stored = (selectedLineJson.startsWith("{") ? JSON.parse(selectedLineJson) : {}) as {
          name?: string;
        };
        const allowed = [
          NO_LINE_SELECTED_MESSAGE,
          SHARE_URI_FORM_MESSAGE,
          new LineNotFoundError((stored.name ?? "").trim()).message,
          parserMessage(body),
        ];
        expect(allowed, context).toContain((failure as Error).message);
      }
    }
    expect(built).toBeGreaterThan(30);
  });
});
