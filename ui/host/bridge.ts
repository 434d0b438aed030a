// The page's only way into the host: named commands with JSON arguments that
// resolve with JSON or reject with an Error whose message is the host's text.
// Inside the host the bridge object is injected before any script runs; in a
// plain browser there is none and every call rejects with NotInsideHostError.

/** What the host injects (top frame, app origin only). Answers are JSON texts. */
export interface HostBridge {
  invoke(command: string, args: string): Promise<string>;
}

declare global {
  interface Window {
    __ORVYN_HOST__?: HostBridge;
  }
}

/** Carries one call to the host; tests substitute one that talks to the host test harness. */
export type HostTransport = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export class NotInsideHostError extends Error {
  constructor() {
    super("not inside the host");
    this.name = "NotInsideHostError";
  }
}

let transport: HostTransport | null = null;

/** Replaces the transport (tests); pass null to go back to the injected bridge. */
export function setHostTransport(t: HostTransport | null): void {
  transport = t;
}

function injectedBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__ORVYN_HOST__;
}

/** True when the page runs inside the host (or a test transport stands in for it). */
export function isInsideHost(): boolean {
  return transport !== null || injectedBridge() !== undefined;
}

/** Calls any host name, commands and "plugin:" facilities alike. */
export async function invokeRaw(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (transport) {
    return transport(command, args);
  }
  const bridge = injectedBridge();
  if (!bridge) {
    throw new NotInsideHostError();
  }
  const text = await bridge.invoke(command, JSON.stringify(args));
  return JSON.parse(text) as unknown;
}

/** `singbox_status`'s answer. */
export interface SingboxStatus {
  running: boolean;
  pid: number | null;
  lastError: string | null;
}

/** `passport_http`'s answer. */
export interface PassportHttpResponse {
  status: number;
  body: string;
}

type NoArgs = Record<string, never>;

/** The host's commands: arguments and results. */
export interface HostCommands {
  start_singbox: { args: { tunMode: boolean }; result: null };
  stop_singbox: { args: NoArgs; result: null };
  singbox_status: { args: NoArgs; result: SingboxStatus };
  write_singbox_config: { args: { configJson: string }; result: string };
  read_singbox_config: { args: NoArgs; result: string };
  set_system_proxy: { args: { server: string }; result: null };
  clear_system_proxy: { args: NoArgs; result: null };
  tcp_ping: { args: { host: string; port: number; timeoutMs: number }; result: number };
  passport_http: {
    args: {
      url: string;
      method: string;
      headers: Record<string, string>;
      body?: string | null;
      resolveIp?: string | null;
    };
    result: PassportHttpResponse;
  };
  read_install_id: { args: NoArgs; result: string | null };
  relaunch_as_admin: { args: NoArgs; result: null };
  is_elevated: { args: NoArgs; result: boolean };
  /** Deferred: answers once the host has events for the page (ui/host/hostEvents.ts). */
  wait_host_events: { args: NoArgs; result: unknown[] };
}

export type HostCommandName = keyof HostCommands;

/** Calls a host command. Rejects with an Error carrying the host's text. */
export async function invoke<K extends HostCommandName>(
  command: K,
  ...args: HostCommands[K]["args"] extends NoArgs ? [] : [HostCommands[K]["args"]]
): Promise<HostCommands[K]["result"]> {
  const payload: Record<string, unknown> = args[0] ?? {};
  return (await invokeRaw(command, payload)) as HostCommands[K]["result"];
}
