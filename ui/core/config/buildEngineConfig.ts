// Turns the account's subscription into the configuration this client runs the engine with.

import { buildSettings, type BuildSettings } from "../buildSettings";
import { parseConfigObject, writeConfigText } from "../json";
import { parseSelectedLine } from "../lines/boardLine";
import { LineNotFoundError, resolveLine, resolveOutboundTag } from "../lines/resolveLine";
import type { DirectList } from "./directList";
import { applyInboundsTree } from "./inbounds";
import { migrateSubscriptionTree } from "./migrate";
import { webViewPlatform, type Platform } from "./platform";
import { applyRoutingModeTree } from "./routingMode";

export const NO_LINE_SELECTED_MESSAGE = "请先选择线路";
export const SHARE_URI_FORM_MESSAGE = "当前订阅为 URI 形态，Windows 版暂需完整 sing-box JSON 订阅";

/** A build that cannot succeed; the message is meant for the user. */
export class EngineConfigError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = "EngineConfigError";
  }
}

export interface EngineConfigRequest {
  /** The raw text of the subscription call. */
  subscriptionBody: string;
  /** The stored form of the selected line. */
  selectedLineJson: string | null;
  /** Global mode when true, smart mode when false. */
  clashGlobal: boolean;
  tunMode: boolean;
  directList: DirectList;
  /** A secret generated anew for this engine start; the REST interface answers only to it. */
  clashApiSecret: string;
  /** Defaults to the web view's platform. */
  platform?: Platform;
  /** Defaults to the settings of this build. */
  settings?: Pick<BuildSettings, "publicResolverTlsName">;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Builds the engine configuration (JSON indented by two spaces). Fails with an
 * EngineConfigError: no selected line, a body of share URIs, or a configuration that
 * is not JSON (with the parser's message).
 */
export function buildEngineConfig(request: EngineConfigRequest): string {
  const line = parseSelectedLine(request.selectedLineJson);
  if (line === null) {
    throw new EngineConfigError(NO_LINE_SELECTED_MESSAGE);
  }
  const body = request.subscriptionBody.trim();
  if (!body.startsWith("{")) {
    // Share URIs are never turned into outbounds: a body of them cannot be run.
    try {
      resolveLine(line, body);
    } catch (error) {
      if (error instanceof LineNotFoundError) {
        throw new EngineConfigError(error.message, { cause: error });
      }
      throw error;
    }
    throw new EngineConfigError(SHARE_URI_FORM_MESSAGE);
  }
  let tag: string;
  try {
    tag = resolveOutboundTag(line, body);
  } catch (error) {
    throw new EngineConfigError(messageOf(error), { cause: error });
  }
  const config = parseConfigObject(body);
  migrateSubscriptionTree(config);
  applyRoutingModeTree(config, {
    clashGlobal: request.clashGlobal,
    tag,
    directList: request.directList,
    publicResolverTlsName: (request.settings ?? buildSettings).publicResolverTlsName,
  });
  applyInboundsTree(config, request.tunMode, {
    clashApiSecret: request.clashApiSecret,
    platform: request.platform ?? webViewPlatform(),
  });
  return writeConfigText(config);
}
