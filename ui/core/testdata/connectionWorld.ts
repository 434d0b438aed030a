// A pretend outside world for the orchestrator's tests: a host whose engine
// starts and stops, an engine REST interface with a mode and a selector, a
// virtual clock, a session, and a subscription fetch. Every call is recorded.
import type { DirectList } from "../config/directList";
import type { Platform } from "../config/platform";
import type {
  Clock,
  ConnectionDeps,
  ConnectionState,
  EngineEndpoint,
  EngineRest,
  HostControl,
  RestAnswer,
  SessionValues,
} from "../connection/types";
import { REST_CALL_LIMIT_MS, RestTimeoutError } from "../connection/engineRest";
import { initialConnectionState } from "../connection/types";
import { fixtureText } from "./load";

export const SUBSCRIPTION = fixtureText("urltest-auto.json");

/** The phases a successful connect passes, in order. */
export const CONNECT_PHASES = [
  "fetchSubscribe",
  "migrateConfig",
  "writeConfig",
  "startSidecar",
  "setClashMode",
  "urlTest",
  "connected",
];

interface PhaseSource {
  subscribe(listener: (state: { phase: string }, before: { phase: string }) => void): () => void;
}

/** Records every phase change an observable connection store publishes. */
export function recordPhases(store: PhaseSource): string[] {
  const phases: string[] = [];
  store.subscribe((state, before) => {
    if (state.phase !== before.phase) phases.push(state.phase);
  });
  return phases;
}
export const LINE_HK1 = JSON.stringify({
  id: 1,
  name: "HK-1",
  type: "vless",
  tags: [],
  isOnline: true,
  rate: 1,
});
export const LINE_JP1 = JSON.stringify({
  id: 3,
  name: "JP-1",
  type: "vless",
  tags: [],
  isOnline: true,
  rate: 1,
});

export class VirtualClock implements Clock {
  t = 1_000_000;
  now(): number {
    return this.t;
  }
  async sleep(ms: number): Promise<void> {
    this.t += ms;
    await Promise.resolve();
  }
}

export interface EngineBehaviour {
  /** Status reports running only after this many polls after a start. */
  pollsUntilRunning: number;
  /** Every REST call fails with a network error. */
  restDown: boolean;
  /** PUTs to the selector are answered 400 and change nothing. */
  selectorStuck: boolean;
  /** start_singbox fails with this text. */
  startFails: string | null;
  /** stop_singbox fails with this text. */
  stopFails: string | null;
  /** The engine accepts REST calls but never answers: each call ends at its time limit. */
  restHangs: boolean;
  /** clear_system_proxy fails with this text. */
  clearFails: string | null;
  /** The URL test through a line fails (the line carries nothing). */
  lineDown: boolean;
}

export class FakeWorld {
  readonly clock = new VirtualClock();
  readonly calls: string[] = [];
  readonly rest: string[] = [];
  /** The time limit each REST call was given (the client's default when it named none). */
  readonly restLimits: number[] = [];
  /** What the orchestrator logged, as "level: text". */
  readonly logs: string[] = [];
  engine = {
    running: false,
    mode: "Rule",
    now: "HK-1",
    pollsLeft: 0,
    secret: "",
    lastError: null as string | null,
  };
  proxySet = false;
  behaviour: EngineBehaviour = {
    pollsUntilRunning: 1,
    restDown: false,
    selectorStuck: false,
    startFails: null,
    stopFails: null,
    restHangs: false,
    clearFails: null,
    lineDown: false,
  };
  session: SessionValues = {
    clientToken: "tok",
    selectedLineJson: LINE_HK1,
    clashGlobal: false,
    tunMode: false,
  };
  fetches = 0;
  fetchDelayMs = 0;
  /** The platform the web view reports. */
  platform: Platform = "linux";
  subscription = SUBSCRIPTION;
  staleMarks = 0;
  state: ConnectionState = { ...initialConnectionState };
  phases: string[] = [];
  private gates = new Map<string, Promise<void>>();
  private releasers = new Map<string, () => void>();

  /** Makes the next call of a command wait until `release` is called. */
  block(command: string): void {
    this.gates.set(
      command,
      new Promise<void>((resolve) => {
        this.releasers.set(command, resolve);
      }),
    );
  }

  release(command: string): void {
    this.releasers.get(command)?.();
    this.gates.delete(command);
  }

  private async enter(command: string): Promise<void> {
    this.calls.push(command);
    const gate = this.gates.get(command);
    if (gate) await gate;
  }

  readonly host: HostControl = {
    writeSingboxConfig: async (json: string) => {
      await this.enter("write_singbox_config");
      const config = JSON.parse(json) as { experimental?: { clash_api?: { secret?: string } } };
      this.engine.secret = config.experimental?.clash_api?.secret ?? "";
      return "/data/config.json";
    },
    startSingbox: async (tun: boolean) => {
      await this.enter(`start_singbox(${tun})`);
      // The host stops whatever runs before it starts, also when the start then fails.
      this.engine.running = false;
      this.engine.pollsLeft = -1;
      if (this.behaviour.startFails) throw new Error(this.behaviour.startFails);
      this.engine.pollsLeft = this.behaviour.pollsUntilRunning;
      this.engine.mode = "Rule";
      this.engine.now = "HK-1";
      return null;
    },
    stopSingbox: async () => {
      await this.enter("stop_singbox");
      if (this.behaviour.stopFails) throw new Error(this.behaviour.stopFails);
      this.engine.running = false;
      this.engine.pollsLeft = -1;
      return null;
    },
    singboxStatus: async () => {
      await this.enter("singbox_status");
      if (this.engine.pollsLeft > 0) {
        this.engine.pollsLeft -= 1;
        if (this.engine.pollsLeft === 0) this.engine.running = true;
      }
      return { running: this.engine.running, lastError: this.engine.lastError };
    },
    setSystemProxy: async (server: string) => {
      await this.enter(`set_system_proxy(${server})`);
      this.proxySet = true;
      return null;
    },
    clearSystemProxy: async () => {
      await this.enter("clear_system_proxy");
      if (this.behaviour.clearFails) throw new Error(this.behaviour.clearFails);
      this.proxySet = false;
      return null;
    },
  };

  restFor(endpoint: EngineEndpoint): EngineRest {
    return {
      request: async (method, path, body, options): Promise<RestAnswer> => {
        await Promise.resolve();
        this.rest.push(`${method} ${path}${body === undefined ? "" : " " + JSON.stringify(body)}`);
        const limit = options?.timeoutMs ?? REST_CALL_LIMIT_MS;
        this.restLimits.push(limit);
        if (this.behaviour.restHangs && this.engine.running) {
          await this.clock.sleep(limit);
          throw new RestTimeoutError(method, path, limit);
        }
        if (this.behaviour.restDown || !this.engine.running) throw new TypeError("fetch failed");
        if (endpoint.secret !== this.engine.secret)
          return { status: 401, ok: false, json: { message: "Unauthorized" } };
        if (method === "GET" && path === "/configs")
          return { status: 200, ok: true, json: { mode: this.engine.mode } };
        if (method === "PATCH" && path === "/configs") {
          this.engine.mode = (body as { mode: string }).mode;
          return { status: 204, ok: true, json: null };
        }
        const selector = {
          type: "Selector",
          name: "proxy-selector",
          all: ["HK-1", "HK-2", "JP-1"],
          now: this.engine.now,
        };
        if (method === "GET" && path === "/proxies") {
          const members = Object.fromEntries(selector.all.map((name) => [name, { type: "VLESS", name }]));
          return { status: 200, ok: true, json: { proxies: { ...members, "proxy-selector": selector } } };
        }
        const delay = /^\/proxies\/([^/]+)\/delay\?/.exec(path);
        if (method === "GET" && delay) {
          if (this.behaviour.lineDown) return { status: 504, ok: false, json: { message: "Timeout" } };
          return { status: 200, ok: true, json: { delay: 42 } };
        }
        if (method === "GET" && path === "/proxies/proxy-selector")
          return { status: 200, ok: true, json: selector };
        if (method === "PUT" && path === "/proxies/proxy-selector") {
          if (this.behaviour.selectorStuck)
            return { status: 400, ok: false, json: { message: "Selector update error: not found" } };
          this.engine.now = (body as { name: string }).name;
          return { status: 204, ok: true, json: null };
        }
        return { status: 404, ok: false, json: null };
      },
    };
  }

  readonly directList: DirectList = { domains: ["api.example.test"], ips: ["127.0.0.9"] };

  /** Every settings write fails with this text (a full disk, say). */
  settingsWriteFails: string | null = null;

  private async settingsWrite(): Promise<void> {
    await Promise.resolve();
    if (this.settingsWriteFails !== null) throw new Error(this.settingsWriteFails);
  }

  deps(): ConnectionDeps {
    return {
      host: this.host,
      rest: (endpoint) => this.restFor(endpoint),
      clock: this.clock,
      session: {
        values: () => ({ ...this.session }),
        setSelectedLineJson: async (text) => {
          this.calls.push("persist line");
          await this.settingsWrite();
          this.session.selectedLineJson = text;
        },
        setClashGlobal: async (v) => {
          await this.settingsWrite();
          this.session.clashGlobal = v;
        },
        setTunMode: async (v) => {
          await this.settingsWrite();
          this.session.tunMode = v;
        },
      },
      fetchSubscribe: async (token) => {
        await this.enter(`fetchSubscribe(${token})`);
        this.fetches += 1;
        if (this.fetchDelayMs > 0) await this.clock.sleep(this.fetchDelayMs);
        return this.subscription;
      },
      directList: () => this.directList,
      platform: () => this.platform,
      markSubscribeStale: () => {
        this.staleMarks += 1;
      },
      generateSecret: () => `secret-${this.calls.length.toString().padStart(12, "0")}`,
      log: (level, text) => this.logs.push(`${level}: ${text}`),
    };
  }

  setState = (patch: Partial<ConnectionState>): void => {
    if (patch.phase && patch.phase !== this.state.phase) this.phases.push(patch.phase);
    this.state = { ...this.state, ...patch };
  };

  getState = (): ConnectionState => this.state;
}
