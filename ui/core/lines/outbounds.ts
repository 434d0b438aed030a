// Engine outbounds as they appear in a configuration, and the walk over them.

import { isJsonObject, scalarText, type JsonObject } from "../json";

/** Outbound types that group other outbounds. */
export const GROUP_TYPES: ReadonlySet<string> = new Set([
  "selector",
  "urltest",
  "fallback",
  "loadbalance",
  "relay",
]);

/** True when the outbound's type, lower-cased, is a group type. */
export function isGroupOutbound(outbound: JsonObject): boolean {
  return GROUP_TYPES.has(scalarText(outbound.type).toLowerCase());
}

/** The outbound's tag as text ("" when absent). */
export function outboundTag(outbound: JsonObject): string {
  return scalarText(outbound.tag);
}

/**
 * Every outbound object of the configuration, depth-first in pre-order: each object
 * is followed by the objects nested in its own `outbounds` member. Tag strings in a
 * group's member list are skipped.
 */
export function collectOutbounds(config: unknown): JsonObject[] {
  const result: JsonObject[] = [];
  if (!isJsonObject(config) || !Array.isArray(config.outbounds)) {
    return result;
  }
  // An explicit stack keeps arbitrarily deep nesting off the call stack.
  const stack: { items: unknown[]; next: number }[] = [{ items: config.outbounds, next: 0 }];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1]!;
    if (frame.next >= frame.items.length) {
      stack.pop();
      continue;
    }
    const item = frame.items[frame.next++];
    if (isJsonObject(item)) {
      result.push(item);
      if (Array.isArray(item.outbounds)) {
        stack.push({ items: item.outbounds, next: 0 });
      }
    }
  }
  return result;
}
