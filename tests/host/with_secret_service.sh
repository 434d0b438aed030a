#!/bin/sh
# Runs a test program inside a private session bus with a GNOME Keyring of its
# own (in a temporary home, unlocked with a test password), so tests never touch
# the user's bus or keyrings.
#   with_secret_service.sh [--display] [--no-keyring] PROGRAM ARGS...
# --display runs under a private X server (the keyring's prompts can then show);
# otherwise DISPLAY is unset and a prompt fails at once.
# --no-keyring starts no keyring daemon (the bus may still start one on demand).
set -eu
display=0
keyring=1
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1; shift ;;
    --no-keyring) keyring=0; shift ;;
    *) break ;;
  esac
done

root=$(mktemp -d "${TMPDIR:-/tmp}/orvyn-keyring-XXXXXX")
cleanup() { rm -rf "$root"; }
trap cleanup EXIT INT TERM
mkdir -p "$root/data" "$root/config" "$root/cache" "$root/run"
chmod 700 "$root/run"
export HOME="$root" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run" ORVYN_TEST_KEYRING="$keyring"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
[ "$display" = 1 ] || unset DISPLAY WAYLAND_DISPLAY

inner='
if [ "$ORVYN_TEST_KEYRING" = 1 ]; then
  printf "%s" orvyn-test-keyring | timeout 10 gnome-keyring-daemon --unlock --components=secrets \
    --daemonize >/dev/null
fi
exec "$@"'
status=0
if [ "$display" = 1 ]; then
  xvfb-run -a -s "-screen 0 640x480x24 -noreset" dbus-run-session -- sh -c "$inner" sh "$@" || status=$?
else
  dbus-run-session -- sh -c "$inner" sh "$@" || status=$?
fi
exit "$status"
