#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#
#   ./scripts/run.sh [program arguments]           the demo world on this machine (default)
#   ./scripts/run.sh --service URL [--mirrors LIST] [program arguments]
#                                                  a real deployment (its own build, build-service/)
#
# The demo (tools/demo/README.md) starts a fake account service, shadowsocks line servers and a
# local web page on loopback, then the program of the development build (build/), whose UI was
# built to talk to them; quitting the program stops all of it. While the program runs, a second
# run.sh only shows its window. Without a desktop session (no display, or no session bus) the
# demo's program runs under a private X server and session bus with an unlocked keyring of the
# demo's own (tools/demo/session.ts).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
DEMO_EMAIL="demo@orvyn.test"
DEMO_PASSWORD="orvyn-demo-1"

service=""
mirrors=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --service) service="${2:-}"; [ -n "$service" ] || { echo "run.sh: --service needs the API base URL" >&2; exit 2; }; shift 2 ;;
    --service=*) service="${1#*=}"; shift ;;
    --mirrors) mirrors="${2:-}"; shift 2 ;;
    --mirrors=*) mirrors="${1#*=}"; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -n "$mirrors" ] && [ -z "$service" ]; then
  echo "run.sh: --mirrors goes with --service" >&2
  exit 2
fi

# One instance per user: while one runs (its lock is held), a launch only shows its window.
instance_dir="${XDG_RUNTIME_DIR:-/tmp/ORVYNJS-$(id -u)}"
instance_lock="$instance_dir/ORVYNJS.lock"
if [ -e "$instance_lock" ] && ! flock -n "$instance_lock" true 2>/dev/null; then
  for dir in "$BUILD_DIR" build-service; do
    if [ -x "$dir/orvynjs" ]; then
      echo "ORVYNJS is already running: showing its window (nothing else is started)."
      exec "$dir/orvynjs" "${args[@]}"
    fi
  done
fi

if [ -z "$service" ]; then
  cat <<EOF
ORVYN加速 — DEMO: runs against the demo world on this machine (fake account service, local
line servers and web page, all on loopback). Sign in as $DEMO_EMAIL / $DEMO_PASSWORD,
or register: the e-mail code is printed here and shown on the service's page.
For a real deployment instead: ./scripts/run.sh --service https://api.example.com [--mirrors URLS]
EOF
  scripts/setup.sh
  BUILD_DIR="$BUILD_DIR" scripts/build.sh --target orvynjs sing-box rule_sets
  exec node --import tsx tools/demo/main.ts --build-dir "$BUILD_DIR" -- "${args[@]}"
fi

echo "ORVYN加速 against $service (build-service/, without the demo's settings)."
scripts/setup.sh
cmake -S . -B build-service -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVYN_DEMO=OFF \
  -DORVYN_API_BASE_URL="$service" -DORVYN_ENDPOINT_MIRROR_URLS="$mirrors" >/dev/null
cmake --build build-service --target orvynjs sing-box rule_sets
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build-service/orvynjs "${args[@]}"
fi
exec build-service/orvynjs "${args[@]}"
