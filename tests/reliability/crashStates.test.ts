// The crash-state checker against small records written by hand in strace's format: the write
// protocol of the host (temporary file, fsync, rename, fsync of the folder; fsync of the parent
// after creating a folder) passes, and the same record without any one of its fsyncs fails.
import { describe, expect, it } from "vitest";
import {
  buildHistory,
  checkCrashStates,
  failureText,
  withoutSyncs,
  type Commitment,
  type FileRule,
} from "./crashStates";
import { parseStrace, type Call } from "./straceLog";

const ROOT = "/r";
const DATA = "/r/data";
const FILE = "/r/data/settings.json";

interface Protocol {
  fileSync?: boolean;
  folderSync?: boolean;
  parentSync?: boolean;
}

/** strace's form of a string (printable text as it is, the rest escaped). */
function quoted(text: string): string {
  return `"${text.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\n/g, "\\n")}"`;
}

/** A record: the data folder created, then one atomic write of {"v":k} per value, each answered. */
function record(values: number[], p: Protocol = {}): string {
  const { fileSync = true, folderSync = true, parentSync = true } = p;
  const lines = [`100 mkdir(${quoted(DATA)}, 0700) = 0`];
  if (parentSync) {
    lines.push(`100 openat(AT_FDCWD</>, ${quoted(ROOT)}, O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 5<${ROOT}>`);
    lines.push(`100 fsync(5<${ROOT}>) = 0`);
  }
  for (const [i, k] of values.entries()) {
    const tmp = `${FILE}.tmp-100`;
    const body = JSON.stringify({ v: k });
    lines.push(
      `100 openat(AT_FDCWD</>, ${quoted(tmp)}, O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0600) = 6<${tmp}>`,
    );
    lines.push(`100 write(6<${tmp}>, ${quoted(body)}, ${body.length}) = ${body.length}`);
    if (fileSync) lines.push(`100 fsync(6<${tmp}>) = 0`);
    lines.push(`100 rename(${quoted(tmp)}, ${quoted(FILE)}) = 0`);
    if (folderSync) {
      lines.push(`100 openat(AT_FDCWD</>, ${quoted(DATA)}, O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 6<${DATA}>`);
      lines.push(`100 fsync(6<${DATA}>) = 0`);
    }
    const answer = `${JSON.stringify({ id: i + 1, ok: true })}\n`;
    lines.push(`100 write(1<pipe:[9]>, ${quoted(answer)}, ${answer.length}) = ${answer.length}`);
  }
  return lines.join("\n");
}

const scope = { folders: [ROOT, DATA], tracks: (f: string) => f.startsWith(`${FILE}`), cwd: "/" };
const settingsRule: FileRule = {
  file: FILE,
  version(content) {
    if (content === null) return 0; // before the first write there was none
    try {
      return (JSON.parse(content.toString()) as { v: number }).v;
    } catch {
      return null;
    }
  },
};

/** Every answer on standard output reports the write of the settings file done. */
function answers(call: Call): Commitment[] {
  const a = call.args[0];
  return call.name === "write" && a?.kind === "fd" && a.fd === "1"
    ? [{ file: FILE, label: "the answer to a set" }]
    : [];
}

function check(text: string) {
  const history = buildHistory(parseStrace(text), scope, { folders: [ROOT], files: new Map() }, answers);
  return checkCrashStates(history, [settingsRule]);
}

describe("the crash states of a write protocol", () => {
  it("passes the host's protocol and checks a state at every point", () => {
    const report = check(record([1, 2, 3]));
    expect(report.failures).toEqual([]);
    expect(report.crashPoints).toBe(25); // 24 calls
    // Before each fsync of the folder its create and rename may be lost; the data before its fsync.
    expect(report.distinctStates).toBeGreaterThan(6);
    expect(report.sampled).toBe(false);
  });

  it.each([
    ["the file's fsync", { fileSync: false }, /settings\.json holds none of its values \(an empty file\)/],
    [
      "the folder's fsync after the rename",
      { folderSync: false },
      /losing \[.*rename settings\.json\.tmp-100 → settings\.json\]: settings\.json holds value \d although the answer to a set reported value \d done/,
    ],
    [
      "the parent's fsync after creating the folder",
      { parentSync: false },
      /losing \[create data\]: settings\.json holds value 0 although the answer to a set reported value 1 done/,
    ],
  ])("fails without %s", (_, protocol: Protocol, message) => {
    const report = check(record([1, 2, 3], protocol));
    expect(report.failingStates).toBeGreaterThan(0);
    expect(report.failures.map(failureText).join("\n")).toMatch(message);
  });

  it("fails when fsyncs are taken out of a passing record", () => {
    const history = buildHistory(
      parseStrace(record([1, 2])),
      scope,
      { folders: [ROOT], files: new Map() },
      answers,
    );
    expect(checkCrashStates(history, [settingsRule]).failingStates).toBe(0);
    for (const drop of [`folder:${DATA}`, `folder:${ROOT}`, "node:"]) {
      const without = withoutSyncs(
        history,
        (s) => s.objects !== "all" && s.objects.some((o) => o.startsWith(drop)),
      );
      expect(checkCrashStates(without, [settingsRule]).failingStates, drop).toBeGreaterThan(0);
    }
  });

  it("counts an fsync only for what completed before it began", () => {
    // The write completes while the fsync (begun earlier on another thread) is under way.
    const tmp = `${FILE}.tmp-100`;
    const text = [
      `100 openat(AT_FDCWD</>, ${quoted(tmp)}, O_WRONLY|O_CREAT|O_TRUNC, 0600) = 6<${tmp}>`,
      `101 fsync(6<${tmp}> <unfinished ...>`,
      `100 write(6<${tmp}>, ${quoted('{"v":1}')}, 7) = 7`,
      `101 <... fsync resumed>) = 0`,
      `100 rename(${quoted(tmp)}, ${quoted(FILE)}) = 0`,
      `100 fsync(6<${DATA}>) = 0`,
    ].join("\n");
    const history = buildHistory(
      parseStrace(text),
      scope,
      { folders: [ROOT, DATA], files: new Map() },
      () => [],
    );
    expect(checkCrashStates(history, [settingsRule]).failures.map(failureText).join("\n")).toMatch(
      /an empty file/,
    );
  });

  it("samples with the seed when the states are too many", () => {
    const text = record([1, 2, 3, 4, 5, 6], { folderSync: false });
    const history = buildHistory(parseStrace(text), scope, { folders: [ROOT], files: new Map() }, answers);
    let seed = 1;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const report = checkCrashStates(history, [settingsRule], { maxStates: 40, random });
    expect(report.sampled).toBe(true);
    expect(report.states).toBeLessThan(40 + 2 * report.crashPoints);
    expect(report.failingStates).toBeGreaterThan(0);
  });
});

describe("reading the record", () => {
  it("joins a call that another thread interrupted and reads writev's pieces", () => {
    const calls = parseStrace(
      [
        `7 writev(3</a/b>, [{iov_base="ab", iov_len=2}, {iov_base="\\x63\\x64", iov_len=2}], 2 <unfinished ...>`,
        `8 rename("/a/x", "/a/y") = 0`,
        `7 <... writev resumed>) = 4`,
        `8 openat(AT_FDCWD</a>, "\\x7a", O_RDONLY) = -1 ENOENT (No such file or directory)`,
      ].join("\n"),
    );
    expect(calls.map((c) => [c.tid, c.name, c.startLine, c.endLine])).toEqual([
      [8, "rename", 1, 1],
      [7, "writev", 0, 2],
      [8, "openat", 3, 3],
    ]);
    const iov = calls[1]!.args[1];
    expect(iov?.kind === "list" && iov.items.length).toBe(2);
    expect(calls[2]!.error).toBe("ENOENT");
  });

  it("refuses a call the model does not cover on a modelled file", () => {
    const text = [
      `100 openat(AT_FDCWD</>, ${quoted(FILE)}, O_WRONLY|O_CLOEXEC) = 6<${FILE}>`,
      `100 write(6<${FILE}>, "x", 1) = 1`,
    ].join("\n");
    const initial = { folders: [ROOT, DATA], files: new Map([[FILE, Buffer.from('{"v":0}')]]) };
    expect(() => buildHistory(parseStrace(text), scope, initial, () => [])).toThrow(
      /does not cover write on \/r\/data\/settings\.json/,
    );
  });
});
