#!/usr/bin/env bash
# clang-tidy over the host's sources (warnings are errors); needs build/compile_commands.json.
# Clean results are cached per file (scripts/tidy.mjs), so unchanged files are not analysed again.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node scripts/tidy.mjs "${BUILD_DIR:-build}"
