#!/usr/bin/env bash
# Runs every test: format and lint checks, the host tests (also under ASan+UBSan),
# the macOS cross-compile check of the core, a minute of fuzzing, the UI tests, the
# integration tests against the real host, the reliability trials (quick form), and the real
# window under Xvfb. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step says how long it took when the next one starts (and the last at the end).
step_name=""
step_start=0
step_end() {
  if [ -n "$step_name" ]; then
    printf '<== %s: %ss\n' "$step_name" "$(($(date +%s) - step_start))"
  fi
}
step() {
  step_end
  step_name="$*"
  step_start=$(date +%s)
  printf '\n==> %s\n' "$*"
}
trap step_end EXIT

step "setup"
scripts/setup.sh

step "build"
scripts/build.sh

step "C++ format"
cmake --build build --target format-check

step "C++ static analysis"
scripts/tidy.sh

step "UI lint, format and types"
npm run --silent lint
npm run --silent typecheck

step "host tests"
(cd build && ctest --output-on-failure --no-tests=error --timeout 300 -j2)

step "the core compiles for macOS (Zig as a cross compiler, x86_64 and aarch64)"
scripts/check_macos_core.sh

step "ORVYNJS.app builds, links and bundles for macOS from a clean folder, and checks out"
scripts/check_macos_app.sh

step "the Debian package builds, holds what it should and installs (apt-get --simulate)"
scripts/check_deb.sh

step "host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVYN_SANITIZE=ON -DORVYN_GTK=OFF
fi
cmake --build build-asan --target host_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --no-tests=error --timeout 300 -L core -j2)

step "fuzzing the host's parsers and command decoding (a minute in all)"
scripts/fuzz.sh 60

step "UI unit tests"
npm run --silent test:ui

step "integration tests (real host harness)"
npm run --silent test:integration

step "reliability trials, quick form (the long form: npm run reliability -- --long)"
npm run --silent reliability

step "every screen in Chromium (overflow, accessible names, contrast)"
npm run --silent test:browser

step "real window under Xvfb"
npm run --silent test:e2e
