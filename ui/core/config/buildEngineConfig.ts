// Turns the account's subscription into the configuration this client runs the engine with.

import { buildSettings, type BuildSettings } from "../buildSettings";
import { jsonNestingDepth, parseConfigObject, writeConfigText, type JsonObject } from "../json";
import { parseSelectedLine } from "../lines/boardLine";
import { collectOutbounds, outboundTag } from "../lines/outbounds";
import { LineNotFoundError, resolveLine, resolveOutboundTag } from "../lines/resolveLine";
import type { DirectList } from "./directList";
import { applyInboundsTree } from "./inbounds";
import { migrateSubscriptionTree } from "./migrate";
import { isDroppedOutbound, topLevelOutbounds } from "./outboundMigration";
import { webViewPlatform, type Platform } from "./platform";
import { applyRoutingModeTree } from "./routingMode";
import { dropRuleSetReferences, dropSubscriptionLocalRuleSets } from "./tunRuleSets";
import { endpointTags } from "./uncontrolledFeatures";

export const NO_LINE_SELECTED_MESSAGE = "请先选择线路";
export const SHARE_URI_FORM_MESSAGE = "当前订阅为 URI 形态，Windows 版暂需完整 sing-box JSON 订阅";

/** How deeply a subscription may nest arrays and objects. */
export const MAX_CONFIG_NESTING = 100;
/** The failure of a body nested deeper than that (worded like the parser's own messages). */
export const TOO_DEEP_MESSAGE = `JSON nested deeper than ${MAX_CONFIG_NESTING} levels`;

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

/** Tags that name something of the subscription the builder removes as a kind the client does
 * not run: outbounds of a dropped type (anywhere in the walk) and `endpoints`. */
function unrunnableTags(config: JsonObject): Set<string> {
  const tags = new Set(endpointTags(config));
  for (const outbound of collectOutbounds(config)) {
    if (isDroppedOutbound(outbound)) {
      tags.add(outboundTag(outbound));
    }
  }
  return tags;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Builds the engine configuration (JSON indented by two spaces). Fails with an
 * EngineConfigError: no selected line, a body of share URIs, a configuration that is not
 * JSON (with the parser's message), or a line that is an outbound the client does not run
 * (the line-not-found message).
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
  if (jsonNestingDepth(body) > MAX_CONFIG_NESTING) {
    // Real configurations nest a dozen levels; a body nested thousands deep would exhaust the
    // stack of the JSON writer (and of the engine's reader) instead of failing cleanly.
    throw new EngineConfigError(TOO_DEEP_MESSAGE);
  }
  let tag: string;
  try {
    tag = resolveOutboundTag(line, body);
  } catch (error) {
    throw new EngineConfigError(messageOf(error), { cause: error });
  }
  const config = parseConfigObject(body);
  const unrunnable = unrunnableTags(config);
  migrateSubscriptionTree(config);
  if (unrunnable.has(tag) && !topLevelOutbounds(config).some((o) => outboundTag(o) === tag)) {
    // The line is an outbound the client does not run (WireGuard, say): the selector would
    // silently start on another line. The user must pick one that can run.
    throw new EngineConfigError(new LineNotFoundError(line.name).message);
  }
  // In TUN mode the engine reads its rule sets as root: only the client's own files.
  const droppedRuleSets = request.tunMode ? dropSubscriptionLocalRuleSets(config) : new Set<string>();
  applyRoutingModeTree(config, {
    clashGlobal: request.clashGlobal,
    tag,
    directList: request.directList,
    publicResolverTlsName: (request.settings ?? buildSettings).publicResolverTlsName,
  });
  dropRuleSetReferences(config, droppedRuleSets);
  applyInboundsTree(config, request.tunMode, {
    clashApiSecret: request.clashApiSecret,
    platform: request.platform ?? webViewPlatform(),
  });
  return writeConfigText(config);
}
