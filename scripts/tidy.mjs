#!/usr/bin/env node
// clang-tidy over the host's sources (warnings are errors), with a cache of clean results.
//
// A source file whose preprocessed text, compile flags, tidy configuration and clang-tidy version
// were all seen clean before is not analysed again. The key is a hash of those four, with the
// clone's own path replaced, so a fresh clone of an unchanged tree reuses the results. Only clean
// results are cached: a file with findings is analysed at every run.
//
// Usage: node scripts/tidy.mjs [build-dir]   (cache: $ORVYN_TIDY_CACHE or ~/.cache/orvynjs/clang-tidy)
import { execFile, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const buildDir = path.resolve(root, process.argv[2] ?? process.env.BUILD_DIR ?? "build");
const cacheDir =
  process.env.ORVYN_TIDY_CACHE ??
  path.join(process.env.XDG_CACHE_HOME ?? path.join(os.homedir(), ".cache"), "orvynjs", "clang-tidy");
const analysed = /^(src|tools|tests\/harness)\/.*\.cpp$/;

/** Runs a shell command line and gives its standard output (large outputs allowed). */
function shellOutput(commandLine, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn("/bin/sh", ["-c", commandLine], { cwd, stdio: ["ignore", "pipe", "pipe"] });
    const chunks = [];
    let err = "";
    child.stdout.on("data", (c) => chunks.push(c));
    child.stderr.on("data", (c) => (err += c));
    child.on("error", reject);
    child.on("close", (code) =>
      code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`${commandLine}\n${err}`)),
    );
  });
}

/** The compile command turned into a preprocessing command writing to standard output. */
function preprocessCommand(entry) {
  const withoutOutput = entry.command.replace(/ -o \S+/, "").replace(/ -c (\S+)$/, " -E -P $1");
  if (withoutOutput === entry.command) {
    throw new Error(`unexpected compile command for ${entry.file}`);
  }
  return withoutOutput;
}

async function cacheKey(entry, salt) {
  const text = await shellOutput(preprocessCommand(entry), entry.directory);
  const hash = createHash("sha256");
  hash.update(salt);
  hash.update(entry.command.replaceAll(root, "@ROOT@").replace(/ -o \S+/, ""));
  hash.update("\0");
  hash.update(text.toString("latin1").replaceAll(root, "@ROOT@"));
  return hash.digest("hex");
}

/** clang-tidy on one file: its output and whether it ended with status 0. */
async function tidy(file) {
  try {
    const { stdout, stderr } = await run("clang-tidy", ["-p", buildDir, "--quiet", file], {
      cwd: root,
      maxBuffer: 64 << 20,
    });
    return { clean: true, output: `${stdout}${stderr}` };
  } catch (error) {
    const output = `${error.stdout ?? ""}${error.stderr ?? ""}`;
    const status = typeof error.code === "number" ? `exit status ${error.code}` : String(error);
    return { clean: false, output: `${output}\nclang-tidy ${file}: ${status}` };
  }
}

const noise = /^([0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings.*|Use -header-filter.*|)$/;

async function main() {
  const entries = JSON.parse(readFileSync(path.join(buildDir, "compile_commands.json"), "utf8")).filter((e) =>
    analysed.test(path.relative(root, e.file)),
  );
  const version = (await run("clang-tidy", ["--version"])).stdout;
  const salt = `${version}\0${readFileSync(path.join(root, ".clang-tidy"), "utf8")}\0`;
  mkdirSync(cacheDir, { recursive: true });

  let hits = 0;
  let failed = false;
  const queue = [...entries];
  async function worker() {
    for (let entry = queue.shift(); entry; entry = queue.shift()) {
      let key = null;
      try {
        key = await cacheKey(entry, salt);
      } catch {
        key = null; // analysed without the cache
      }
      if (key && existsSync(path.join(cacheDir, key))) {
        hits += 1;
        continue;
      }
      const { clean, output } = await tidy(entry.file);
      const findings = /: (error|warning):/.test(output);
      const shown = output
        .split("\n")
        .filter((line) => !noise.test(line))
        .join("\n");
      // A run that ended badly (a crash, a file it could not read) counts even without findings.
      if (!clean || findings || /error/i.test(shown)) {
        failed = true;
        process.stdout.write(`${shown}\n`);
      } else if (key) {
        writeFileSync(path.join(cacheDir, key), "");
      }
    }
  }
  await Promise.all(Array.from({ length: os.availableParallelism() }, worker));
  console.log(`clang-tidy: ${entries.length} files, ${hits} unchanged since a clean run`);
  process.exitCode = failed ? 1 : 0;
}

await main();
