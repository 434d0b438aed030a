// Crash states of a recorded run, the way crash-consistency checkers build them: the program's
// file-system calls (from strace, straceLog.ts) become operations on objects, a file's data or a
// folder's entries, and a power loss at any point may lose every operation that was not yet made
// durable:
//
//   - a file's data (a write, a truncation) is durable once an fsync of that file that began after
//     it has completed;
//   - a folder's entries (a create, a rename, an unlink, a new sub-folder) are durable once an fsync
//     of that folder that began after it has completed;
//   - what survives of an object is a prefix of its operations: its operations keep their order.
//
// On each crash state two rules are checked: every file of the rules holds a whole value (its
// `version` names one), and a write the program had already reported done holds its value or a
// later one. Only the files and folders of the scope are modelled; a call on them that the model
// does not know (a write in place, a positioned write, a link) stops the build with its name, so
// a change in how the program writes cannot pass unseen. Writes are taken to append to what the
// opening left (the host writes whole files, opened with O_TRUNC or new); seeks are not recorded.
//
// At each crash point the states are every combination of surviving prefixes: the product, over
// the objects, of one more than their operations not yet durable. Beyond `maxStates` in all, the
// states are sampled with the caller's seeded random (the first and last combination of each
// point always among them).
import path from "node:path";
import type { Arg, Call } from "./straceLog";
import { stringArg } from "./straceLog";

export interface Scope {
  /** Absolute folders whose entries are modelled (a folder the program creates, and its parent). */
  folders: string[];
  /** Whether a path inside those folders is a modelled file (its value or a temporary of it). */
  tracks(file: string): boolean;
  /** The folder the traced program resolves relative paths against. */
  cwd: string;
}

/** The modelled folders and files that exist when the record begins; all of it is durable. */
export interface InitialState {
  folders: string[];
  files: Map<string, Buffer>;
}

/** A point where the program reported a write of `file` done (an answer, an engine started on it). */
export interface Commitment {
  file: string;
  label: string;
}

/** What may stand in a file: a version number for each whole value (null content: no file), or null. */
export interface FileRule {
  file: string;
  version(content: Buffer | null): number | null;
}

type Op =
  | { kind: "create"; folder: string; name: string; node: number }
  | { kind: "rename"; folder: string; from: string; to: string }
  | { kind: "unlink"; folder: string; name: string }
  | { kind: "truncate"; node: number; size: number }
  | { kind: "append"; node: number; bytes: Buffer };

interface Step {
  index: number;
  endLine: number;
  op: Op;
}

export interface Sync {
  index: number;
  startLine: number;
  /** Object keys ("folder:/x", "node:3"), or every object (sync, syncfs). */
  objects: string[] | "all";
  call: Call;
}

interface Commit extends Commitment {
  index: number;
}

export interface History {
  calls: Call[];
  scope: Scope;
  objects: Map<string, Step[]>;
  syncs: Sync[];
  commits: Commit[];
  initialNamespaces: Map<string, Map<string, number>>;
  initialContent: Map<number, Buffer>;
  /** The node of each modelled folder. */
  folderNodes: Map<string, number>;
  /** A node's first name, for messages. */
  nodeNames: Map<number, string>;
}

function folderKey(folder: string): string {
  return `folder:${folder}`;
}

function nodeKey(node: number): string {
  return `node:${node}`;
}

function flagsOf(arg: Arg | undefined): Set<string> {
  return new Set(arg?.kind === "word" ? arg.text.split("|") : []);
}

function fdPath(arg: Arg | undefined): string | null {
  return arg?.kind === "fd" && arg.fd !== "AT_FDCWD" ? arg.path : null;
}

/** Builds the modelled operations, syncs and commitments of a record. */
export function buildHistory(
  calls: Call[],
  scope: Scope,
  initial: InitialState,
  commitmentsOf: (call: Call) => Commitment[],
): History {
  const folders = new Set(scope.folders.map((f) => path.resolve(f)));
  const history: History = {
    calls,
    scope,
    objects: new Map(),
    syncs: [],
    commits: [],
    initialNamespaces: new Map(),
    initialContent: new Map(),
    folderNodes: new Map(),
    nodeNames: new Map(),
  };
  let nextNode = 1;
  const newNode = (name: string) => {
    const node = nextNode++;
    history.nodeNames.set(node, name);
    return node;
  };
  // The namespace and the way each file is open for writing, as the run (without a crash) had them.
  const live = new Map<string, Map<string, number>>();
  const appendOnly = new Map<number, boolean>();
  for (const folder of folders) live.set(folder, new Map());
  for (const folder of initial.folders) {
    const node = newNode(folder);
    history.folderNodes.set(path.resolve(folder), node);
    live.get(path.dirname(path.resolve(folder)))?.set(path.basename(folder), node);
  }
  for (const [file, content] of initial.files) {
    const node = newNode(file);
    history.initialContent.set(node, content);
    const entries = live.get(path.dirname(file));
    if (!entries) throw new Error(`initial file ${file} is outside the modelled folders`);
    entries.set(path.basename(file), node);
  }
  for (const [folder, entries] of live) history.initialNamespaces.set(folder, new Map(entries));

  const add = (key: string, step: Step) => {
    const list = history.objects.get(key) ?? [];
    list.push(step);
    history.objects.set(key, list);
  };
  const nodeAt = (file: string, call: Call): number => {
    const node = live.get(path.dirname(file))?.get(path.basename(file));
    if (node === undefined) throw new Error(`the model has no file ${file} at: ${call.text}`);
    return node;
  };
  const resolve = (dir: Arg | undefined, name: string) =>
    path.resolve(dir?.kind === "fd" ? dir.path : scope.cwd, name);
  const modelled = (file: string) => folders.has(path.dirname(file)) && scope.tracks(file);
  const unsupported = (call: Call, file: string): never => {
    throw new Error(`the model does not cover ${call.name} on ${file}: ${call.text}`);
  };

  for (const [index, call] of calls.entries()) {
    if (call.error !== undefined || call.value === null || call.value < 0) continue;
    const at = (op: Op, key: string) => add(key, { index, endLine: call.endLine, op });
    const a = call.args;
    switch (call.name) {
      case "open":
      case "openat":
      case "creat": {
        const dirArg = call.name === "openat" ? a[0] : undefined;
        const nameArg = stringArg(call.name === "openat" ? a[1] : a[0]);
        if (nameArg === null) break;
        const file = call.valuePath ?? resolve(dirArg, nameArg);
        if (!modelled(file)) break;
        const flags =
          call.name === "creat"
            ? new Set(["O_WRONLY", "O_CREAT", "O_TRUNC"])
            : flagsOf(call.name === "openat" ? a[2] : a[1]);
        const folder = path.dirname(file);
        const name = path.basename(file);
        const writable = flags.has("O_WRONLY") || flags.has("O_RDWR");
        let node = live.get(folder)!.get(name);
        if (node === undefined) {
          if (!flags.has("O_CREAT")) throw new Error(`the model has no file ${file} at: ${call.text}`);
          node = newNode(file);
          live.get(folder)!.set(name, node);
          at({ kind: "create", folder, name, node }, folderKey(folder));
          appendOnly.set(node, true);
        } else if (writable && flags.has("O_TRUNC")) {
          at({ kind: "truncate", node, size: 0 }, nodeKey(node));
          appendOnly.set(node, true);
        } else if (writable) {
          appendOnly.set(node, flags.has("O_APPEND"));
        }
        break;
      }
      case "write":
      case "writev": {
        const file = fdPath(a[0]);
        if (file === null || !modelled(file)) break;
        const node = nodeAt(file, call);
        if (appendOnly.get(node) !== true) unsupported(call, file);
        const pieces =
          call.name === "write"
            ? [a[1]]
            : a[1]?.kind === "list"
              ? a[1].items.map((item) => (item.kind === "struct" ? item.fields.iov_base : undefined))
              : [];
        const bytes = Buffer.concat(pieces.map((p) => (p?.kind === "string" ? p.bytes : Buffer.alloc(0))));
        if (bytes.length < call.value) {
          throw new Error(`the record cut a write to ${file} short (strace -s too small): ${call.text}`);
        }
        at({ kind: "append", node, bytes: bytes.subarray(0, call.value) }, nodeKey(node));
        break;
      }
      case "ftruncate": {
        const file = fdPath(a[0]);
        if (file === null || !modelled(file)) break;
        const node = nodeAt(file, call);
        const size = Number(a[1]?.kind === "word" ? a[1].text : NaN);
        if (!Number.isInteger(size)) unsupported(call, file);
        at({ kind: "truncate", node, size }, nodeKey(node));
        break;
      }
      case "pwrite64":
      case "pwritev":
      case "pwritev2":
      case "fallocate":
      case "lseek":
      case "copy_file_range":
      case "sendfile":
      case "splice": {
        const file = fdPath(a[0]);
        if (file !== null && modelled(file)) unsupported(call, file);
        break;
      }
      case "truncate":
      case "link":
      case "linkat":
      case "symlink":
      case "symlinkat": {
        for (const arg of a) {
          const name = stringArg(arg);
          if (
            name !== null &&
            (modelled(resolve(undefined, name)) || folders.has(resolve(undefined, name)))
          ) {
            unsupported(call, name);
          }
        }
        break;
      }
      case "rename":
      case "renameat":
      case "renameat2": {
        const at2 = call.name !== "rename";
        const from = resolve(at2 ? a[0] : undefined, stringArg(at2 ? a[1] : a[0]) ?? "");
        const to = resolve(at2 ? a[2] : undefined, stringArg(at2 ? a[3] : a[1]) ?? "");
        const involved = [from, to].filter((f) => modelled(f) || folders.has(f));
        if (involved.length === 0) break;
        const folder = path.dirname(from);
        if (involved.length < 2 || path.dirname(to) !== folder || folders.has(from)) unsupported(call, from);
        if (flagsOf(a[4]).has("RENAME_EXCHANGE")) unsupported(call, from);
        const entries = live.get(folder)!;
        const node = nodeAt(from, call);
        entries.delete(path.basename(from));
        entries.set(path.basename(to), node);
        at({ kind: "rename", folder, from: path.basename(from), to: path.basename(to) }, folderKey(folder));
        break;
      }
      case "unlink":
      case "unlinkat":
      case "rmdir": {
        const withDir = call.name === "unlinkat";
        const file = resolve(withDir ? a[0] : undefined, stringArg(withDir ? a[1] : a[0]) ?? "");
        if (!modelled(file) && !folders.has(file)) break;
        const folder = path.dirname(file);
        if (!live.has(folder)) unsupported(call, file);
        live.get(folder)!.delete(path.basename(file));
        at({ kind: "unlink", folder, name: path.basename(file) }, folderKey(folder));
        break;
      }
      case "mkdir":
      case "mkdirat": {
        const withDir = call.name === "mkdirat";
        const folder = resolve(withDir ? a[0] : undefined, stringArg(withDir ? a[1] : a[0]) ?? "");
        if (!folders.has(folder)) break;
        const parent = path.dirname(folder);
        if (!live.has(parent)) {
          throw new Error(`${folder} is created, but its parent ${parent} is not modelled: ${call.text}`);
        }
        if (history.folderNodes.has(folder)) unsupported(call, folder);
        const node = newNode(folder);
        history.folderNodes.set(folder, node);
        live.get(parent)!.set(path.basename(folder), node);
        at({ kind: "create", folder: parent, name: path.basename(folder), node }, folderKey(parent));
        break;
      }
      case "fsync":
      case "fdatasync": {
        const file = fdPath(a[0]);
        if (file === null) break;
        if (folders.has(file)) {
          history.syncs.push({ index, startLine: call.startLine, objects: [folderKey(file)], call });
        } else if (modelled(file)) {
          const node = nodeAt(file, call);
          history.syncs.push({ index, startLine: call.startLine, objects: [nodeKey(node)], call });
        }
        break;
      }
      case "sync":
      case "syncfs":
        history.syncs.push({ index, startLine: call.startLine, objects: "all", call });
        break;
      default:
        break;
    }
    for (const c of commitmentsOf(call)) history.commits.push({ ...c, index });
  }
  return history;
}

/** The same record without the syncs the predicate picks (what the program would do without them). */
export function withoutSyncs(history: History, drop: (sync: Sync) => boolean): History {
  return { ...history, syncs: history.syncs.filter((s) => !drop(s)) };
}

export interface CheckOptions {
  /** At most this many crash states are checked; beyond it they are sampled with `random`. */
  maxStates?: number;
  random?: () => number;
  /** How many failures are described (all failing states are counted). */
  maxFailures?: number;
  /** Stops after this many failing states (the question is only whether there are any). */
  stopAfter?: number;
}

/** A crash state that broke a rule: after which call, what it lost, what was wrong. */
export interface CrashFailure {
  after: string;
  lost: string[];
  problems: string[];
}

export function failureText(f: CrashFailure): string {
  return `crash after ${f.after}, losing [${f.lost.join(", ")}]: ${f.problems.join("; ")}`;
}

export interface CheckReport {
  crashPoints: number;
  /** Crash states checked (the same state at several crash points counts at each). */
  states: number;
  /** Distinct file-system states among them. */
  distinctStates: number;
  sampled: boolean;
  failingStates: number;
  failures: CrashFailure[];
}

/** Snapshots of one object after each prefix of its operations. */
function snapshots(history: History, key: string): (Map<string, number> | Buffer)[] {
  const steps = history.objects.get(key) ?? [];
  if (key.startsWith("folder:")) {
    let entries = new Map(history.initialNamespaces.get(key.slice("folder:".length)) ?? []);
    const out: Map<string, number>[] = [entries];
    for (const { op } of steps) {
      entries = new Map(entries);
      if (op.kind === "create") entries.set(op.name, op.node);
      else if (op.kind === "unlink") entries.delete(op.name);
      else if (op.kind === "rename") {
        const node = entries.get(op.from);
        entries.delete(op.from);
        // A rename whose source did not survive cannot happen: its create came before it.
        if (node !== undefined) entries.set(op.to, node);
      }
      out.push(entries);
    }
    return out;
  }
  let content = history.initialContent.get(Number(key.slice("node:".length))) ?? Buffer.alloc(0);
  const out: Buffer[] = [content];
  for (const { op } of steps) {
    if (op.kind === "truncate") {
      const next = Buffer.alloc(op.size);
      content.copy(next, 0, 0, Math.min(op.size, content.length));
      content = next;
    } else if (op.kind === "append") content = Buffer.concat([content, op.bytes]);
    out.push(content);
  }
  return out;
}

function describeOp(history: History, op: Op): string {
  const name = (node: number) => path.basename(history.nodeNames.get(node) ?? `#${node}`);
  switch (op.kind) {
    case "create":
      return `create ${op.name}`;
    case "rename":
      return `rename ${op.from} → ${op.to}`;
    case "unlink":
      return `unlink ${op.name}`;
    case "truncate":
      return `truncate ${name(op.node)}`;
    case "append":
      return `write of ${op.bytes.length} bytes to ${name(op.node)}`;
  }
}

function preview(content: Buffer | null): string {
  if (content === null) return "no file";
  if (content.length === 0) return "an empty file";
  const text = content.toString("utf8");
  return text.length > 60
    ? `${JSON.stringify(text.slice(0, 60))}… (${content.length} bytes)`
    : JSON.stringify(text);
}

/** The objects of a history and the content of a file for any choice of surviving prefixes. */
function stateReader(history: History) {
  const keys = [...new Set([...history.objects.keys(), ...[...history.folderNodes.keys()].map(folderKey)])];
  const snaps = new Map(keys.map((k) => [k, snapshots(history, k)]));
  const steps = new Map(keys.map((k) => [k, history.objects.get(k) ?? []]));
  const folderExists = (folder: string, prefix: Map<string, number>): boolean => {
    const node = history.folderNodes.get(folder);
    if (node === undefined) return false; // neither there at the start nor created
    const parent = path.dirname(folder);
    const parentSnaps = snaps.get(folderKey(parent));
    if (!parentSnaps) return true; // its parent is outside the model: it was there from the start
    if (!folderExists(parent, prefix)) return false;
    const entries = parentSnaps[prefix.get(folderKey(parent)) ?? 0] as Map<string, number>;
    return entries.get(path.basename(folder)) === node;
  };
  const contentOf = (file: string, prefix: Map<string, number>): Buffer | null => {
    const folder = path.dirname(file);
    if (!folderExists(folder, prefix)) return null;
    const entries = snaps.get(folderKey(folder))?.[prefix.get(folderKey(folder)) ?? 0] as
      Map<string, number> | undefined;
    const node = entries?.get(path.basename(file));
    if (node === undefined) return null;
    const nodeSnaps = snaps.get(nodeKey(node)) as Buffer[] | undefined;
    return nodeSnaps?.[prefix.get(nodeKey(node)) ?? 0] ?? history.initialContent.get(node) ?? Buffer.alloc(0);
  };
  return { keys, steps, contentOf };
}

/** A file's content once every call of the record has happened (null: no such file). */
export function contentAfterAll(history: History, file: string): Buffer | null {
  const reader = stateReader(history);
  return reader.contentOf(file, new Map(reader.keys.map((k) => [k, reader.steps.get(k)!.length])));
}

/** Checks both rules on every crash state of the history (or a seeded sample of them). */
export function checkCrashStates(
  history: History,
  rules: FileRule[],
  options: CheckOptions = {},
): CheckReport {
  const maxStates = options.maxStates ?? 200_000;
  const random = options.random ?? Math.random;
  const maxFailures = options.maxFailures ?? 5;
  const { keys, steps, contentOf } = stateReader(history);

  // Per crash point: how many operations of each object have happened and how many are durable.
  const events = history.calls.length;
  const done = new Map(keys.map((k) => [k, 0]));
  const durable = new Map(keys.map((k) => [k, 0]));
  const syncsAt = new Map<number, Sync[]>();
  for (const s of history.syncs) syncsAt.set(s.index, [...(syncsAt.get(s.index) ?? []), s]);
  const commitsAt = new Map<number, Commit[]>();
  for (const c of history.commits) commitsAt.set(c.index, [...(commitsAt.get(c.index) ?? []), c]);
  const stepAt = new Map<number, string>();
  for (const [k, list] of steps) for (const s of list) stepAt.set(s.index, k);

  const cache = new Map<string, (number | null)[]>();
  const versionsOf = (prefix: Map<string, number>): (number | null)[] => {
    const key = keys.map((k) => prefix.get(k)).join(",");
    let versions = cache.get(key);
    if (!versions) {
      versions = rules.map((r) => r.version(contentOf(r.file, prefix)));
      cache.set(key, versions);
    }
    return versions;
  };

  const advance = (index: number, d: Map<string, number>, n: Map<string, number>): void => {
    const k = stepAt.get(index);
    if (k !== undefined) n.set(k, n.get(k)! + 1);
    for (const s of syncsAt.get(index) ?? []) {
      for (const key of s.objects === "all" ? keys : s.objects) {
        const covered = (steps.get(key) ?? []).filter((st) => st.endLine < s.startLine).length;
        d.set(key, Math.max(d.get(key) ?? 0, covered));
      }
    }
  };

  // First pass: how many states there are, to know whether to sample.
  const plan: { point: number; choices: [string, number, number][] }[] = [];
  let total = 0;
  {
    const d = new Map(durable);
    const n = new Map(done);
    for (let c = 0; c <= events; c += 1) {
      if (c > 0) advance(c - 1, d, n);
      const choices: [string, number, number][] = [];
      let product = 1;
      for (const k of keys) {
        if (d.get(k)! < n.get(k)!) {
          choices.push([k, d.get(k)!, n.get(k)!]);
          product *= n.get(k)! - d.get(k)! + 1;
        }
      }
      plan.push({ point: c, choices });
      total += Math.min(product, Number.MAX_SAFE_INTEGER);
    }
  }
  const sampled = total > maxStates;
  const report: CheckReport = {
    crashPoints: events + 1,
    states: 0,
    distinctStates: 0,
    sampled,
    failingStates: 0,
    failures: [],
  };
  const inForce: { commit: Commit; rule: number; min: number }[] = [];
  const n = new Map(done);
  const d = new Map(durable);
  for (const { point, choices } of plan) {
    if (point > 0) {
      advance(point - 1, d, n);
      for (const commit of commitsAt.get(point - 1) ?? []) {
        const rule = rules.findIndex((r) => r.file === commit.file);
        if (rule < 0) throw new Error(`no rule for ${commit.file} (${commit.label})`);
        const min = versionsOf(n)[rule];
        if (min === null || min === undefined) {
          throw new Error(`${commit.label}: ${commit.file} holds no whole value even without a crash`);
        }
        inForce.push({ commit, rule, min });
      }
    }
    const product = choices.reduce((p, [, lo, hi]) => p * (hi - lo + 1), 1);
    const budget = sampled ? Math.max(2, Math.ceil((maxStates * product) / total)) : product;
    const combos: number[][] = [];
    if (product <= budget) {
      const combo = choices.map(([, lo]) => lo);
      for (let i = 0; i < product; i += 1) {
        combos.push([...combo]);
        for (let j = 0; j < combo.length; j += 1) {
          combo[j]! += 1;
          if (combo[j]! <= choices[j]![2]) break;
          combo[j] = choices[j]![1];
        }
      }
    } else {
      combos.push(
        choices.map(([, lo]) => lo),
        choices.map(([, , hi]) => hi),
      );
      for (let i = 2; i < budget; i += 1) {
        combos.push(choices.map(([, lo, hi]) => lo + Math.floor(random() * (hi - lo + 1))));
      }
    }
    for (const combo of combos) {
      const prefix = new Map(n);
      choices.forEach(([k], j) => prefix.set(k, combo[j]!));
      const before = cache.size;
      const versions = versionsOf(prefix);
      if (cache.size > before) report.distinctStates += 1;
      report.states += 1;
      const problems: string[] = [];
      rules.forEach((rule, i) => {
        if (versions[i] === null) {
          problems.push(
            `${path.basename(rule.file)} holds none of its values (${preview(contentOf(rule.file, prefix))})`,
          );
        }
      });
      for (const { commit, rule, min } of inForce) {
        const v = versions[rule];
        if (v !== null && v !== undefined && v < min) {
          problems.push(
            `${path.basename(commit.file)} holds value ${v} although ${commit.label} reported value ${min} done`,
          );
        }
      }
      if (problems.length === 0) continue;
      report.failingStates += 1;
      if (report.failures.length < maxFailures) {
        const lost = choices.flatMap(([k], j) =>
          (steps.get(k) ?? []).slice(combo[j], n.get(k)).map((s) => describeOp(history, s.op)),
        );
        const after = point === 0 ? "nothing" : history.calls[point - 1]!.text;
        report.failures.push({ after, lost, problems });
      }
      if (report.failingStates === options.stopAfter) return report;
    }
  }
  return report;
}
