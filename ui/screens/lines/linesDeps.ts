// What the line list reaches outside the stores: the line list call, the subscription, the URL
// test through the running engine, the public address services and the clock. Tests hand the
// screen their own through `LinesDepsContext`.
import { createContext, useContext } from "react";
import { fetchClientSubscribe, fetchUserServers } from "../../account";
import { createEngineRest } from "../../core/connection";
import {
  lookupPublicAddress,
  urlTestLines,
  type AddressFamily,
  type LineTestOptions,
  type LineTestResult,
} from "../../core/latency";
import type { BoardLine } from "../../core/lines";
import { engineEndpoint } from "../../stores/connectionStore";

export interface LinesDeps {
  fetchUserServers: (authData: string) => Promise<BoardLine[]>;
  fetchSubscribe: (clientToken: string) => Promise<string>;
  /** The URL test of the lines through the engine of the current run. */
  urlTestLines: (options: LineTestOptions) => Promise<Map<number, LineTestResult>>;
  lookupPublicAddress: (family: AddressFamily) => Promise<string>;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export const pageLinesDeps: LinesDeps = {
  fetchUserServers,
  fetchSubscribe: fetchClientSubscribe,
  urlTestLines: (options) =>
    urlTestLines({ ...options, rest: createEngineRest(engineEndpoint(), (url, init) => fetch(url, init)) }),
  lookupPublicAddress: (family) => lookupPublicAddress(family),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export const LinesDepsContext = createContext<LinesDeps>(pageLinesDeps);

export function useLinesDeps(): LinesDeps {
  return useContext(LinesDepsContext);
}
