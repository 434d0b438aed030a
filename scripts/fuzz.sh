#!/usr/bin/env bash
# Fuzzes the host's parsers and command decoding with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time: SECONDS in all, shared by the targets
# (default 60; the test command's run). Longer by hand: scripts/fuzz.sh 3600.
# Inputs found along the way stay in build-fuzz/fuzz-corpus/ (the checked-in seeds in
# tests/fuzz/corpus/ are only read); a failing input is kept in build-fuzz/fuzz-artifacts/ and
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
TOTAL="${1:-60}"
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVYN_FUZZ=ON -DORVYN_GTK=OFF -DORVYN_TESTS=OFF -DORVYN_SUBSTITUTE_ENGINE=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target fuzz_targets

mapfile -t targets < <(cd tests/fuzz/corpus && ls -d fuzz_* | sort)
per=$((TOTAL / ${#targets[@]}))
if [ "$per" -lt 1 ]; then per=1; fi
mkdir -p "$BUILD_DIR/fuzz-artifacts"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$BUILD_DIR/fuzz-corpus/$t"
  printf '%-26s %3d s ... ' "$t" "$per"
  log="$BUILD_DIR/fuzz-artifacts/$t.log"
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$BUILD_DIR/$t" -max_total_time="$per" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD_DIR/fuzz-artifacts/$t-" \
    "$BUILD_DIR/fuzz-corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1 runs/p' "$log" | tr '\n' ' '
    echo "ok"
  else
    echo "FAILED (see $log)"
    tail -n 40 "$log"
    failed+=("$t")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
