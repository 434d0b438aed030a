#!/usr/bin/env bash
# Builds the UI bundle and the host (program, engine substitute, tests) into build/: the
# development build, which accepts --automation for the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
# The development build: the end-to-end tests drive it through WebDriver (--automation).
if [ ! -f "$BUILD_DIR/build.ninja" ] ||
  ! grep -q '^ORVYN_AUTOMATION:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVYN_AUTOMATION=ON
fi
cmake --build "$BUILD_DIR" "$@"
