// Finding a line of the service in the account's subscription body.

import { scalarText, type JsonObject } from "../json";
import type { BoardLine } from "./boardLine";
import { looseNameMatch, normalizeLineName } from "./names";
import { collectOutbounds, outboundTag } from "./outbounds";
import { shareUriFragment, splitShareUris } from "./shareUris";

export type LineMatch =
  | {
      boardLine: BoardLine;
      match: { method: "outbound_tag"; tag: string };
      singBoxOutbound: JsonObject;
    }
  | {
      boardLine: BoardLine;
      match: { method: "uri_fragment"; uriFragment: string };
      singBoxShareUri: string;
    };

/** The line is found neither by an outbound tag nor by a share-URI fragment. */
export class LineNotFoundError extends Error {
  constructor(lineName: string) {
    super(`订阅正文中未找到与「${lineName}」匹配的 outbound.tag 或分享 URI 的 # 片段`);
    this.name = "LineNotFoundError";
  }
}

/** True when the trimmed body is a complete engine configuration rather than share URIs. */
export function isConfigurationForm(body: string): boolean {
  return body.trim().startsWith("{");
}

/** Parses a body in configuration form; a syntax error is passed on with the parser's message. */
export function parseConfigurationBody(body: string): unknown {
  return JSON.parse(body.trim()) as unknown;
}

/** A subscription body read once for looking up many lines: the trimmed text, and the parsed
 * configuration when the body is in configuration form (null for share URIs). */
export interface ParsedBody {
  text: string;
  config: unknown;
}

/** Reads a body for `resolveLine` and `resolveOutboundTag`; the parser's SyntaxError for a
 * configuration that is not JSON. */
export function parseBody(body: string): ParsedBody {
  const text = body.trim();
  return { text, config: isConfigurationForm(text) ? parseConfigurationBody(text) : null };
}

function asParsed(body: string | ParsedBody): ParsedBody {
  return typeof body === "string" ? parseBody(body) : body;
}

/**
 * Finds the line: first an outbound whose tag matches the line's name (configuration
 * form), then a share URI whose fragment matches (either form, also inside JSON text).
 * Throws LineNotFoundError when neither exists, and the parser's SyntaxError for a
 * configuration that is not JSON.
 */
export function resolveLine(line: BoardLine, body: string | ParsedBody): LineMatch {
  const { text: trimmed, config } = asParsed(body);
  if (config !== null) {
    const outbound = collectOutbounds(config).find((o) => looseNameMatch(outboundTag(o), line.name));
    if (outbound) {
      return {
        boardLine: line,
        match: { method: "outbound_tag", tag: outboundTag(outbound) },
        singBoxOutbound: outbound,
      };
    }
  }
  for (const uri of splitShareUris(trimmed)) {
    const fragment = shareUriFragment(uri);
    if (looseNameMatch(fragment, line.name)) {
      return {
        boardLine: line,
        match: { method: "uri_fragment", uriFragment: fragment },
        singBoxShareUri: uri,
      };
    }
  }
  throw new LineNotFoundError(line.name);
}

function tagOrName(outbound: JsonObject, line: BoardLine): string {
  const tag = outboundTag(outbound);
  return tag !== "" ? tag : line.name;
}

/**
 * The name under which the engine will know the line. Falls back on the line's type
 * when no name matches; fails only for a configuration that is not JSON.
 */
export function resolveOutboundTag(line: BoardLine, body: string | ParsedBody): string {
  const parsed = asParsed(body);
  try {
    const found = resolveLine(line, parsed);
    return found.match.method === "outbound_tag" ? found.match.tag : line.name;
  } catch (error) {
    if (!(error instanceof LineNotFoundError)) {
      throw error;
    }
  }
  if (parsed.config === null) {
    return line.name;
  }
  const outbounds = collectOutbounds(parsed.config);
  const wantedType = line.type.trim().toLowerCase();
  const wantedName = normalizeLineName(line.name);
  if (wantedType !== "") {
    const candidates = outbounds.filter((o) => scalarText(o.type).toLowerCase() === wantedType);
    if (candidates.length === 1) {
      return tagOrName(candidates[0]!, line);
    }
    if (wantedName !== "") {
      const byName = candidates.find((o) => normalizeLineName(outboundTag(o)).includes(wantedName));
      if (byName) {
        return tagOrName(byName, line);
      }
    }
    if (candidates.length > 0) {
      return tagOrName(candidates[0]!, line);
    }
  }
  return line.name;
}
