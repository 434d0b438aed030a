#!/usr/bin/env bash
# Builds the Debian package of the Linux program: a Release build of its own (no WebDriver
# control, no demo settings unless -D options say so, no tests and no substitute engine) in
# build-deb/, packed by CPack (cmake/package.cmake) into build-deb/orvynjs_<version>_<arch>.deb.
# The engine's place, /usr/lib/orvynjs/sing-box, is filled only from --engine PATH: the real
# sing-box for Linux, never the substitute.
# Usage: scripts/build_deb.sh [--engine PATH] [-DNAME=VALUE ...]   (BUILD_DIR: default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-deb}"
ENGINE=""
CMAKE_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) ENGINE=$2; shift 2 ;;
    -D*) CMAKE_ARGS+=("$1"); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -n "$ENGINE" ]; then
  if [ ! -f "$ENGINE" ] || [ ! -x "$ENGINE" ]; then
    echo "--engine $ENGINE: not an executable file" >&2
    exit 1
  fi
  # The substitute engine knows its test variables (SBSUB_*); the real one does not.
  if grep -q 'SBSUB_' "$ENGINE"; then
    echo "--engine $ENGINE: this is the substitute engine, which is never packaged" >&2
    exit 1
  fi
  ENGINE=$(realpath "$ENGINE")
fi
for tool in dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVYN_TESTS=OFF \
  -DORVYN_AUTOMATION=OFF -DORVYN_PACKAGE_ENGINE="$ENGINE" "${CMAKE_ARGS[@]}" >/dev/null
cmake --build "$BUILD_DIR"
rm -f "$BUILD_DIR"/orvynjs_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/orvynjs_*.deb
