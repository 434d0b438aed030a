// The URL test (through the running engine) and the TCP test (through the host) of lines.
import { buildSettings } from "../buildSettings";
import type { EngineRest, RestAnswer } from "../connection/types";
import { isJsonObject, type JsonObject } from "../json";
import type { BoardLine } from "../lines/boardLine";
import { resolveLineEndpoint } from "../lines/endpoint";
import { engineNameMatch } from "../lines/names";
import { isConfigurationForm, resolveLine, resolveOutboundTag } from "../lines/resolveLine";
import { classifyTestError, errorText, runWithConcurrency, type LineTestResult } from "./results";

export const NO_TOKEN_TEST_MESSAGE = "未保存 client token，无法拉取订阅";
export const URL_TEST_FORM_MESSAGE = "当前订阅形态不支持 URL 检测";
export const TCP_TEST_FORM_MESSAGE = "当前订阅形态不支持 TCP 检测";
export const REST_NOT_CONNECTED_MESSAGE = "Clash API 不可用，请确认 VPN 已连接";

/** How much longer than the delay test itself a delay call may take. */
export const DELAY_CALL_MARGIN_MS = 2_000;

export interface LineTestOptions {
  lines: readonly BoardLine[];
  clientToken: string;
  fetchSubscribe(clientToken: string): Promise<string>;
  timeoutMs?: number;
  concurrency?: number;
  onProgress?(lineId: number, result: LineTestResult): void;
}

export interface UrlTestOptions extends LineTestOptions {
  /** The running engine's REST interface. */
  rest: EngineRest;
  /** The connectivity-check address (defaults to the build's check host). */
  checkUrl?: string;
}

export interface TcpTestOptions extends LineTestOptions {
  /** The host's `tcp_ping`: whole milliseconds, or it rejects with the system's text. */
  tcpPing(host: string, port: number, timeoutMs: number): Promise<number>;
}

export function connectivityCheckUrl(host = buildSettings.connectivityCheckHost): string {
  return `http://${host}/generate_204`;
}

async function configurationBody(
  options: LineTestOptions,
  formMessage: string,
): Promise<{ body: string; config: unknown }> {
  if (options.clientToken.trim() === "") throw new Error(NO_TOKEN_TEST_MESSAGE);
  const body = await options.fetchSubscribe(options.clientToken);
  if (!isConfigurationForm(body)) throw new Error(formMessage);
  try {
    return { body, config: JSON.parse(body) as unknown };
  } catch {
    throw new Error(formMessage);
  }
}

async function runLines(
  options: LineTestOptions,
  test: (line: BoardLine) => Promise<LineTestResult>,
): Promise<Map<number, LineTestResult>> {
  const results = new Map<number, LineTestResult>();
  await runWithConcurrency(options.lines, options.concurrency ?? 5, async (line) => {
    const result = await test(line);
    results.set(line.id, result);
    options.onProgress?.(line.id, result);
  });
  return results;
}

function messageOf(json: unknown): string | null {
  if (isJsonObject(json) && typeof json.message === "string") return json.message;
  return null;
}

/** The engine's `/proxies` answer; any failure (refused, timed out, an error status) means the
 * engine is not there to test through. */
async function engineListing(rest: EngineRest): Promise<RestAnswer> {
  let listing: RestAnswer;
  try {
    listing = await rest.request("GET", "/proxies");
  } catch (error) {
    throw new Error(REST_NOT_CONNECTED_MESSAGE, { cause: error });
  }
  if (!listing.ok) throw new Error(REST_NOT_CONNECTED_MESSAGE);
  return listing;
}

export async function urlTestLines(options: UrlTestOptions): Promise<Map<number, LineTestResult>> {
  const { body, config } = await configurationBody(options, URL_TEST_FORM_MESSAGE);
  const parsed = { text: body.trim(), config }; // read once for all lines
  const listing = await engineListing(options.rest);
  const proxies =
    isJsonObject(listing.json) && isJsonObject(listing.json.proxies) ? listing.json.proxies : {};
  const engineNames = Object.keys(proxies);
  const timeoutMs = options.timeoutMs ?? 5000;
  const checkUrl = options.checkUrl ?? connectivityCheckUrl();

  return runLines(options, async (line) => {
    let tag: string;
    try {
      tag = resolveOutboundTag(line, parsed);
    } catch {
      return "unavailable";
    }
    const name = engineNames.find((n) => engineNameMatch(n, tag));
    if (name === undefined) return "unavailable";
    const query = `timeout=${encodeURIComponent(String(timeoutMs))}&url=${encodeURIComponent(checkUrl)}`;
    try {
      // The engine answers a delay call only after its own test ends: the call's limit is the
      // test's timeout and a margin, so a silent engine cannot hold the line test forever.
      const answer = await options.rest.request(
        "GET",
        `/proxies/${encodeURIComponent(name)}/delay?${query}`,
        undefined,
        { timeoutMs: timeoutMs + DELAY_CALL_MARGIN_MS },
      );
      const delay = isJsonObject(answer.json) ? answer.json.delay : undefined;
      if (answer.ok && typeof delay === "number" && delay > 0) return delay;
      return classifyTestError(messageOf(answer.json) ?? `HTTP ${answer.status}`);
    } catch (error) {
      return classifyTestError(errorText(error));
    }
  });
}

export async function tcpTestLines(options: TcpTestOptions): Promise<Map<number, LineTestResult>> {
  const { config } = await configurationBody(options, TCP_TEST_FORM_MESSAGE);
  const parsed = { text: JSON.stringify(config), config }; // read once for all lines
  const timeoutMs = options.timeoutMs ?? 5000;
  return runLines(options, async (line) => {
    let outbound: JsonObject;
    try {
      const match = resolveLine(line, parsed);
      if (!("singBoxOutbound" in match)) return "unavailable";
      outbound = match.singBoxOutbound;
    } catch {
      return "unavailable";
    }
    const endpoint = resolveLineEndpoint(outbound, config);
    if (endpoint === null) return "unavailable";
    try {
      return await options.tcpPing(endpoint.host, endpoint.port, timeoutMs);
    } catch (error) {
      return classifyTestError(errorText(error));
    }
  });
}
