// Test frame of the line list: the stores and query cache of the connection screen's frame, and
// stand-ins for the line list call, the subscription, the URL test and the address services.
import { vi } from "vitest";
import type { LineTestOptions, LineTestResult } from "../../core/latency";
import type { BoardLine } from "../../core/lines";
import { homeWorld, type HomeWorld, type WorldOptions } from "../home/testing";
import type { LinesDeps } from "./linesDeps";

export function line(id: number, name: string, tags: string[], patch: Partial<BoardLine> = {}): BoardLine {
  return { id, name, type: "shadowsocks", tags, isOnline: true, rate: 1, ...patch };
}

export const LINES: BoardLine[] = [
  line(11, "🇭🇰 香港 01", ["香港"]),
  line(12, "🇯🇵 日本 01", ["日本"], { rate: 1.5 }),
  line(13, "🇺🇸 美国 01", ["美国"]),
  line(14, "🇸🇬 新加坡 01", ["新加坡"], { isOnline: false, rate: 2 }),
  line(15, "🇯🇵 日本 02 IPv6", ["日本", "IPv6"], { type: "Hysteria2" }),
];

/** A subscription whose "日本 02 IPv6" outbound has an IPv6 first hop. */
export const SUBSCRIPTION = JSON.stringify({
  outbounds: [
    { type: "selector", tag: "节点选择", outbounds: LINES.map((l) => l.name) },
    ...LINES.map((l) => ({
      type: "shadowsocks",
      tag: l.name,
      server: l.id === 15 ? "2001:db8::15" : `127.0.0.${l.id}`,
      server_port: 8388,
    })),
  ],
});

/** A promise with its settle functions. */
export function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface LinesWorld extends HomeWorld {
  linesDeps: LinesDeps;
  /** The URL test's runs: options, and a settle function per line id. */
  urlTestRuns: {
    options: LineTestOptions;
    finish(id: number, result: LineTestResult): void;
    end(error?: Error): void;
  }[];
  addresses: { ipv4: string | Error; ipv6: string | Error };
}

export function linesWorld(options: WorldOptions & { lines?: BoardLine[] | Error } = {}): LinesWorld {
  const home = homeWorld(options);
  const world = home as LinesWorld;
  world.urlTestRuns = [];
  world.addresses = { ipv4: "203.0.113.7", ipv6: new Error("IP lookup failed: HTTP 502") };
  const lines = options.lines ?? LINES;
  world.linesDeps = {
    fetchUserServers: vi.fn(() => (lines instanceof Error ? Promise.reject(lines) : Promise.resolve(lines))),
    fetchSubscribe: vi.fn(() => Promise.resolve(SUBSCRIPTION)),
    urlTestLines: (testOptions) => {
      const results = new Map<number, LineTestResult>();
      const done = deferred<Map<number, LineTestResult>>();
      world.calls.push("urlTestLines");
      world.urlTestRuns.push({
        options: testOptions,
        finish(id, result) {
          results.set(id, result);
          testOptions.onProgress?.(id, result);
        },
        end(error) {
          if (error) done.reject(error);
          else done.resolve(results);
        },
      });
      return done.promise;
    },
    lookupPublicAddress: (family) => {
      world.calls.push(`lookup(${family})`);
      const answer = world.addresses[family];
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
  return world;
}
