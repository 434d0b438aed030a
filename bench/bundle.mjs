// Sizes of the UI build, gzip-compressed file by file (level 9): all scripts, and the scripts the
// page loads before the sign-in screen shows (the entry script of index.html, the chunk of the
// sign-in screens — "guest", named in vite.config.ts — and what they import statically, read from
// Vite's manifest).
//   node bench/bundle.mjs [dist folder]      (default: build/ui-dist)
// Prints one JSON line: {"bench":"bundle", "allJsGzipKB", "signInJsGzipKB", ...}.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";

const root = path.resolve(import.meta.dirname, "..");
const dist = path.resolve(
  process.argv[2] ?? path.join(process.env.ORVYN_BUILD_DIR ?? path.join(root, "build"), "ui-dist"),
);
const manifest = JSON.parse(readFileSync(path.join(dist, ".vite", "manifest.json"), "utf8"));
const SIGN_IN_CHUNK = "guest";

const gzipKB = (file) => gzipSync(readFileSync(path.join(dist, file)), { level: 9 }).length / 1000; // kB, as Vite counts

/** The files a chunk brings with it: itself and its static imports, transitively. */
function closure(keys) {
  const files = new Set();
  const seen = new Set();
  const visit = (key) => {
    if (seen.has(key)) return;
    seen.add(key);
    const chunk = manifest[key];
    if (!chunk) throw new Error(`${key}: not in the manifest`);
    files.add(chunk.file);
    for (const css of chunk.css ?? []) files.add(css);
    for (const k of chunk.imports ?? []) visit(k);
  };
  keys.forEach(visit);
  return [...files];
}

const html = readFileSync(path.join(dist, "index.html"), "utf8");
const entryFile = /<script type="module"[^>]* src="\/([^"]+)"/.exec(html)?.[1];
const keyOf = (pred, what) => {
  const keys = Object.keys(manifest).filter((k) => pred(manifest[k]));
  if (keys.length !== 1) throw new Error(`${what}: ${keys.length} chunks in the manifest`);
  return keys[0];
};
const entry = keyOf((c) => c.file === entryFile, `entry script ${entryFile}`);
const signIn = keyOf((c) => c.name === SIGN_IN_CHUNK, `chunk "${SIGN_IN_CHUNK}"`);

const allJs = readdirSync(path.join(dist, "assets"))
  .filter((f) => f.endsWith(".js"))
  .map((f) => `assets/${f}`);
const entryJs = closure([entry]).filter((f) => f.endsWith(".js"));
const signInJs = closure([entry, signIn]).filter((f) => f.endsWith(".js"));
const sum = (files) => files.reduce((s, f) => s + gzipKB(f), 0);
console.log(
  JSON.stringify({
    bench: "bundle",
    allJsGzipKB: +sum(allJs).toFixed(1),
    entryJsGzipKB: +sum(entryJs).toFixed(1),
    signInJsGzipKB: +sum(signInJs).toFixed(1),
    chunks: allJs.length,
  }),
);
