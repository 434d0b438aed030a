#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
# Under a headless session (no DISPLAY) it starts a private X server first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build/orvynjs "$@"
fi
exec build/orvynjs "$@"
