#!/usr/bin/env bash
# clang-tidy over the host's sources (warnings are errors); needs build/compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
find src tools tests/harness -name '*.cpp' -not -path '*/node_modules/*' -print0 |
  xargs -0 -P"$(nproc)" -n4 clang-tidy -p "$BUILD_DIR" --quiet >"$out" 2>&1 || true
grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' "$out" || true
! grep -qE ': (error|warning):' "$out"
