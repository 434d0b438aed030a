// Reading every file under a folder for secrets: each secret as it may stand in a file (as it is,
// JSON-escaped, URL-encoded), with the files' and folders' permission bits.
import { lstatSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";

export interface Found {
  file: string;
  mode: number;
  directory: boolean;
  /** The file's bytes as latin1 text (every byte one character); empty for anything not a file. */
  text: string;
}

/** Every folder and regular file under `dir` (sockets, pipes and links are listed without content). */
export function walk(dir: string, out: Found[] = []): Found[] {
  for (const name of readdirSync(dir)) {
    const file = path.join(dir, name);
    const st = lstatSync(file);
    if (st.isDirectory()) {
      out.push({ file, mode: st.mode & 0o777, directory: true, text: "" });
      walk(file, out);
    } else {
      out.push({
        file,
        mode: st.mode & 0o777,
        directory: false,
        text: st.isFile() ? readFileSync(file).toString("latin1") : "",
      });
    }
  }
  return out;
}

/** A secret as it may stand in a file: as it is, JSON-escaped, or URL-encoded. */
function forms(secret: string): string[] {
  const utf8 = (s: string) => Buffer.from(s, "utf8").toString("latin1");
  return [...new Set([secret, JSON.stringify(secret).slice(1, -1), encodeURIComponent(secret)])].map(utf8);
}

export function holds(text: string, secret: string): boolean {
  return forms(secret).some((f) => text.includes(f));
}

/** Problems of the files: each secret named where it stands, unless `allowed` lets it stand there. */
export function secretsIn(
  files: Found[],
  secrets: { what: string; values: Iterable<string>; allowed?: (file: string) => boolean }[],
  relativeTo: string,
): string[] {
  const problems: string[] = [];
  for (const f of files) {
    if (f.directory) continue;
    for (const { what, values, allowed } of secrets) {
      if (allowed?.(f.file)) continue;
      for (const secret of values) {
        if (secret !== "" && holds(f.text, secret)) {
          problems.push(`${path.relative(relativeTo, f.file)} holds ${what}`);
          break;
        }
      }
    }
  }
  return problems;
}
