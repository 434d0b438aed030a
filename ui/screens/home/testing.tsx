// Test frame of the connection screen: the page's session and connection stores with stand-in
// actions, a query cache seeded with the account's reads, stand-ins for the host and the engine,
// and a traffic stream the test drives.
import { act } from "@testing-library/react";
import { expect, vi } from "vitest";
import type { SubscriptionInfo, UserNotice } from "../../account";
import { initialConnectionState, type ConnectionState } from "../../core/connection";
import type { LineTestResult } from "../../core/latency";
import { serializeLine, type BoardLine } from "../../core/lines";
import { QueryClient } from "@tanstack/react-query";
import { useToastStore } from "../../services/toast";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { createLineTestCache, createLineTestRecord } from "./lineTest";
import type { HomeDeps } from "./homeDeps";

const GB = 1024 ** 3;

export const HK: BoardLine = {
  id: 11,
  name: "🇭🇰 香港 01",
  type: "shadowsocks",
  tags: ["香港"],
  isOnline: true,
  rate: 1,
};
export const JP: BoardLine = {
  id: 12,
  name: "🇯🇵 日本 01",
  type: "shadowsocks",
  tags: ["日本"],
  isOnline: true,
  rate: 1.5,
};

export function subscription(patch: Partial<SubscriptionInfo> = {}): SubscriptionInfo {
  return {
    planId: 2,
    planName: "标准版",
    planDescription: "",
    expireDateLabel: "2030-01-01",
    isActive: true,
    uploadBytes: 1 * GB,
    downloadBytes: 5 * GB,
    transferEnableBytes: 100 * GB,
    resetDay: 12,
    nextResetAtMillis: 0,
    resetPriceCents: 800,
    ...patch,
  };
}

/** A traffic stream the test drives: messages in, a drop, how often it was opened. */
export class FakeTrafficStreams {
  opened = 0;
  closedByScreen = 0;
  private current: { onMessage: (data: unknown) => void; onClose: () => void } | null = null;

  open = (onMessage: (data: unknown) => void, onClose: () => void) => {
    this.opened += 1;
    const entry = { onMessage, onClose };
    this.current = entry;
    return {
      close: () => {
        this.closedByScreen += 1;
        if (this.current === entry) this.current = null;
      },
    };
  };

  get isOpen(): boolean {
    return this.current !== null;
  }

  send(message: unknown): void {
    this.current?.onMessage(typeof message === "string" ? message : JSON.stringify(message));
  }

  drop(): void {
    const entry = this.current;
    this.current = null;
    entry?.onClose();
  }
}

export interface HomeWorld {
  deps: HomeDeps;
  streams: FakeTrafficStreams;
  urlTests: BoardLine[];
  /** Results the URL test answers in turn (the last one repeats). */
  urlTestResults: (LineTestResult | Error)[];
  calls: string[];
  client: QueryClient;
  setConnection(patch: Partial<ConnectionState>): void;
  /** Names the engine run the stand-in engine carries the connection with. */
  engineRun: string;
}

export interface WorldOptions {
  line?: BoardLine | null;
  sub?: SubscriptionInfo | null;
  notices?: UserNotice[];
  platform?: HomeDeps["platform"] extends () => infer P ? P : never;
  connection?: Partial<ConnectionState>;
  clashGlobal?: boolean;
  tunMode?: boolean;
}

/** Sets the stores and builds the stand-ins; the connection actions record their calls. */
export function homeWorld(options: WorldOptions = {}): HomeWorld {
  const calls: string[] = [];
  const streams = new FakeTrafficStreams();
  const urlTests: BoardLine[] = [];
  const world: HomeWorld = {
    streams,
    urlTests,
    urlTestResults: [120],
    calls,
    // The page cache, without its one retry, so failures show at once.
    client: new QueryClient({ defaultOptions: { queries: { staleTime: 300_000, retry: false } } }),
    setConnection: (patch) => act(() => useConnectionStore.setState(patch)),
    engineRun: "run-1",
    deps: {
      platform: () => options.platform ?? "linux",
      readSingboxConfig: vi.fn(() => Promise.resolve("{}")),
      isElevated: vi.fn(() => Promise.resolve(false)),
      relaunchAsAdmin: vi.fn(() => Promise.resolve(null)),
      urlTestLine: (line) => {
        urlTests.push(line);
        const results = world.urlTestResults;
        const next = results[Math.min(urlTests.length - 1, results.length - 1)];
        return next instanceof Error ? Promise.reject(next) : Promise.resolve(next ?? "error");
      },
      openTrafficSocket: streams.open,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      lineTestCache: createLineTestCache(),
      lineTestRecord: createLineTestRecord(),
      engineRunId: () => world.engineRun,
      siteUrl: "https://www.orvyn.test/",
    },
  };

  const line = options.line === undefined ? HK : options.line;
  useSessionStore.setState({
    hydrated: true,
    loggedIn: true,
    authData: "auth-1",
    clientToken: "tok-1",
    selectedLineJson: line ? serializeLine(line) : "",
    clashGlobal: options.clashGlobal ?? false,
    tunMode: options.tunMode ?? false,
    setClashGlobal: (on) => {
      calls.push(`setClashGlobal(${on})`);
      useSessionStore.setState({ clashGlobal: on });
      return Promise.resolve();
    },
    setTunMode: (on) => {
      calls.push(`setTunMode(${on})`);
      useSessionStore.setState({ tunMode: on });
      return Promise.resolve();
    },
    markTunConnectPending: () => {
      calls.push("markTunConnectPending");
      return Promise.resolve();
    },
  });

  useConnectionStore.setState({
    ...initialConnectionState,
    ...options.connection,
    refreshStatus: () => {
      calls.push("refreshStatus");
      return Promise.resolve();
    },
    connect: () => {
      calls.push("connect");
      useConnectionStore.setState({ running: true, connecting: false, phase: "connected" });
      return Promise.resolve();
    },
    disconnect: () => {
      calls.push("disconnect");
      useConnectionStore.setState({ running: false, connecting: false, phase: "idle" });
      return Promise.resolve();
    },
    applyGlobalMode: (on) => {
      calls.push(`applyGlobalMode(${on})`);
      return Promise.resolve();
    },
    applyTunMode: (on) => {
      calls.push(`applyTunMode(${on})`);
      return Promise.resolve();
    },
    switchLine: (text) => {
      calls.push(`switchLine(${text})`);
      return Promise.resolve();
    },
  });

  if (options.sub !== null) world.client.setQueryData(["subscribe", "auth-1"], options.sub ?? subscription());
  world.client.setQueryData(["userNotices", "auth-1"], options.notices ?? []);
  world.client.setQueryData(["appVersion", "tok-1"], { version: "6.1.3", downloadUrl: "" });
  useToastStore.setState({ message: null, sequence: 0 });
  return world;
}

/** The screen's notice line with this text, as a polite status or an assertive alert. */
export async function findNotice(text: string, tone: "status" | "error" = "status"): Promise<HTMLElement> {
  const { screen } = await import("@testing-library/react");
  const element = await screen.findByText(text, { selector: ".notice-line > [role]" });
  expect(element).toHaveAttribute("role", tone === "error" ? "alert" : "status");
  return element;
}

/** Makes the system ask for reduced motion, so counts show their targets at once. */
export function preferReducedMotion(): void {
  window.matchMedia = (query: string) => ({
    matches: query.includes("reduce"),
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    dispatchEvent: () => false,
  });
}
