// The engine configuration is edited as a plain JSON tree. These helpers read and
// reshape that tree without ever raising on an element of the wrong kind.

export type Json = null | boolean | number | string | Json[] | JsonObject;
export interface JsonObject {
  [key: string]: Json;
}

/** True for a JSON object (not an array, not null). */
export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The text form of a scalar member: strings as they are, numbers and booleans converted, else "". */
export function scalarText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean") {
    return String(value);
  }
  return "";
}

/** A stored value as text: strings as they are, other scalars converted, lists and objects as
 * JSON, "" when absent (or null). */
export function storedText(value: unknown): string {
  if (value === undefined || value === null) {
    return "";
  }
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  return JSON.stringify(value);
}

/** A string member, or "" for anything else. */
export function stringMember(obj: JsonObject, key: string): string {
  const value = obj[key];
  return typeof value === "string" ? value : "";
}

/** True when the object has the member (own property, even when null). */
export function hasMember(obj: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

/** The object under `key`, created (or replacing a value of another kind) in place when needed. */
export function ensureObject(parent: JsonObject, key: string): JsonObject {
  const current = parent[key];
  if (isJsonObject(current)) {
    return current;
  }
  const created: JsonObject = {};
  parent[key] = created;
  return created;
}

/** The array under `key`, created (or replacing a value of another kind) in place when needed. */
export function ensureArray(parent: JsonObject, key: string): Json[] {
  const current = parent[key];
  if (Array.isArray(current)) {
    return current;
  }
  const created: Json[] = [];
  parent[key] = created;
  return created;
}

/** The object elements of an array member, or none when the member is not an array. */
export function objectElements(value: unknown): JsonObject[] {
  return Array.isArray(value) ? value.filter(isJsonObject) : [];
}

/** A copy of `obj` with `entries` first, followed by its other members in their order. */
export function withMembersFirst(obj: JsonObject, entries: [string, Json][]): JsonObject {
  const leading = new Set(entries.map(([key]) => key));
  const rest = Object.entries(obj).filter(([key]) => !leading.has(key));
  // fromEntries defines own properties, so a "__proto__" member stays an ordinary member.
  return Object.fromEntries<Json>([...entries, ...rest]);
}

/** Removes the named members. */
export function deleteMembers(obj: JsonObject, keys: readonly string[]): void {
  for (const key of keys) {
    delete obj[key];
  }
}

/** The configuration as the engine reads it: JSON indented by two spaces. */
export function writeConfigText(config: JsonObject): string {
  return JSON.stringify(config, null, 2);
}

/** Parses a configuration text; anything but a JSON object is a SyntaxError. */
export function parseConfigObject(text: string): JsonObject {
  const parsed = JSON.parse(text) as unknown;
  if (!isJsonObject(parsed)) {
    throw new SyntaxError("the configuration is not a JSON object");
  }
  return parsed;
}

/**
 * How deeply a JSON text nests arrays and objects (0 for a scalar). A plain scan that ignores
 * brackets inside strings; it does not check the text otherwise.
 */
export function jsonNestingDepth(text: string): number {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c /* \\ */) {
        i++;
      } else if (c === 0x22 /* " */) {
        inString = false;
      }
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x7b /* { */ || c === 0x5b /* [ */) {
      depth++;
      if (depth > deepest) {
        deepest = depth;
      }
    } else if (c === 0x7d /* } */ || c === 0x5d /* ] */) {
      depth--;
    }
  }
  return deepest;
}
