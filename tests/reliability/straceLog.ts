// Reads the record that `strace -f -y -xx -o FILE` writes: one system call per line, prefixed by
// the thread id, every string and every descriptor's path written as \xNN escapes. A call that
// another thread's call interrupted is printed in two parts ("<unfinished ...>" and
// "<... NAME resumed>"); the parts are joined here. Calls come out in the order they completed.

/** One argument of a call, as strace prints it. */
export type Arg =
  | { kind: "string"; bytes: Buffer; truncated: boolean }
  /** A descriptor with its path (-y): "3</tmp/x>", or AT_FDCWD with the current folder. */
  | { kind: "fd"; fd: string; path: string }
  | { kind: "list"; items: Arg[] }
  | { kind: "struct"; fields: Record<string, Arg> }
  | { kind: "word"; text: string };

export interface Call {
  tid: number;
  name: string;
  args: Arg[];
  /** The return value; null when strace printed none ("?"). */
  value: number | null;
  /** The path of a descriptor the call returned (-y). */
  valuePath?: string;
  /** The error name of a failed call ("ENOENT"). */
  error?: string;
  /** The line (0-based) where the call began and the one where it ended. */
  startLine: number;
  endLine: number;
  /** The call as one line, for messages (strings shown as text where printable). */
  text: string;
}

const HEX_RUN = /(?:\\x[0-9a-fA-F]{2})+/g;

function decodeEscapes(text: string): Buffer {
  const bytes: number[] = [];
  for (let i = 0; i < text.length;) {
    if (text[i] === "\\" && text[i + 1] === "x") {
      bytes.push(parseInt(text.slice(i + 2, i + 4), 16));
      i += 4;
    } else if (text[i] === "\\") {
      // The escapes strace uses without -xx, for hand-written records.
      const c = text[i + 1] ?? "";
      const simple: Record<string, number> = { n: 10, t: 9, r: 13, v: 11, f: 12, '"': 34, "\\": 92 };
      if (c in simple) {
        bytes.push(simple[c]!);
        i += 2;
      } else {
        const octal = /^[0-7]{1,3}/.exec(text.slice(i + 1))?.[0] ?? "";
        if (octal === "") throw new Error(`unknown escape \\${c}`);
        bytes.push(parseInt(octal, 8));
        i += 1 + octal.length;
      }
    } else {
      bytes.push(...Buffer.from(text[i]!, "utf8"));
      i += 1;
    }
  }
  return Buffer.from(bytes);
}

/** A line of the record with its escapes shown as text, for messages. */
export function readable(text: string): string {
  return text.replace(HEX_RUN, (run) => {
    const decoded = decodeEscapes(run).toString("utf8").replace(/\n/g, "\\n");
    return decoded.length > 120 ? `${decoded.slice(0, 60)}…(${decoded.length} chars)` : decoded;
  });
}

const CLOSERS: Record<string, string> = { ")": "(", "]": "[", "}": "{", ">": "<" };

/**
 * Walks the text outside strings, keeping a stack of open brackets; calls `visit` with each
 * character and the depth after it. A "<" opens only a descriptor's path ("3<…>", "AT_FDCWD<…>"),
 * and a closing character counts only when it closes the innermost open one.
 */
function scan(text: string, visit: (c: string, i: number, depth: number) => boolean | void): void {
  const stack: string[] = [];
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i]!;
    if (inString) {
      if (c === "\\") i += 1;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "(" || c === "[" || c === "{") stack.push(c);
    else if (c === "<" && /[0-9D]/.test(text[i - 1] ?? "")) stack.push(c);
    else if (c in CLOSERS && stack.at(-1) === CLOSERS[c]) stack.pop();
    if (visit(c, i, stack.length) === true) return;
  }
}

/** Splits at top-level commas: outside strings, brackets, braces, parentheses and <paths>. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let start = 0;
  scan(text, (c, i, depth) => {
    if (c === "," && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  });
  const last = text.slice(start).trim();
  if (last !== "" || parts.length > 0) parts.push(last);
  return parts;
}

function parseArg(text: string): Arg {
  const string = /^"((?:[^"\\]|\\.)*)"(\.\.\.)?$/s.exec(text);
  if (string) return { kind: "string", bytes: decodeEscapes(string[1]!), truncated: string[2] !== undefined };
  const fd = /^(-?\d+|AT_FDCWD)<(.*)>$/s.exec(text);
  if (fd) return { kind: "fd", fd: fd[1]!, path: decodeEscapes(fd[2]!).toString("utf8") };
  if (text.startsWith("[") && text.endsWith("]")) {
    return { kind: "list", items: splitTopLevel(text.slice(1, -1)).map(parseArg) };
  }
  if (text.startsWith("{") && text.endsWith("}")) {
    const fields: Record<string, Arg> = {};
    for (const part of splitTopLevel(text.slice(1, -1))) {
      const eq = part.indexOf("=");
      if (eq > 0) fields[part.slice(0, eq)] = parseArg(part.slice(eq + 1));
    }
    return { kind: "struct", fields };
  }
  return { kind: "word", text };
}

/** The index of the parenthesis that closes the first one, or -1. */
function closingParen(text: string): number {
  let found = -1;
  scan(text, (c, i, depth) => {
    if (c === ")" && depth === 0) {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

function parseCall(tid: number, whole: string, startLine: number, endLine: number): Call | null {
  const head = /^([a-z_][a-z0-9_]*)\(/.exec(whole);
  if (!head) return null;
  const open = head[1]!.length;
  const close = closingParen(whole);
  if (close < 0) return null;
  const rest = whole.slice(close + 1).trim();
  const result = /^=\s+(\?|-?\d+|0x[0-9a-f]+)(?:<(.*?)>)?(?:\s+([A-Z][A-Z0-9_]+))?/s.exec(rest);
  if (!result) return null;
  const raw = result[1]!;
  return {
    tid,
    name: head[1]!,
    args: splitTopLevel(whole.slice(open + 1, close)).map(parseArg),
    value: raw === "?" ? null : Number(raw),
    ...(result[2] !== undefined ? { valuePath: decodeEscapes(result[2]).toString("utf8") } : {}),
    ...(result[3] !== undefined ? { error: result[3] } : {}),
    startLine,
    endLine,
    text: readable(whole),
  };
}

const UNFINISHED = " <unfinished ...>";

/** The calls of a record, in the order they completed. Signals and exits are left out. */
export function parseStrace(record: string): Call[] {
  const calls: Call[] = [];
  const pending = new Map<number, { text: string; line: number }>();
  const lines = record.split("\n");
  for (const [index, line] of lines.entries()) {
    const m = /^(\d+)\s+(.*)$/s.exec(line);
    if (!m) continue;
    const tid = Number(m[1]);
    let body = m[2]!;
    if (body.startsWith("---") || body.startsWith("+++")) continue;
    if (body.endsWith(UNFINISHED)) {
      pending.set(tid, { text: body.slice(0, -UNFINISHED.length), line: index });
      continue;
    }
    let startLine = index;
    const resumed = /^<\.\.\. ([a-z0-9_]+) resumed>(.*)$/s.exec(body);
    if (resumed) {
      const begun = pending.get(tid);
      pending.delete(tid);
      if (!begun) continue; // begun before the record did
      body = begun.text + resumed[2]!;
      startLine = begun.line;
    }
    const call = parseCall(tid, body, startLine, index);
    if (call) calls.push(call);
  }
  return calls;
}

/** A string argument's bytes as text. */
export function stringArg(arg: Arg | undefined): string | null {
  return arg?.kind === "string" ? arg.bytes.toString("utf8") : null;
}
