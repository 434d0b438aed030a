#!/usr/bin/env bash
# Runs a command in a desktop session of its own: HOME and the XDG folders under
# a fresh temporary folder, a private session bus, and the dconf settings
# backend writing to that folder. Nothing reaches the user's own settings.
# The command sees the folder as ORVYN_PRIVATE_DESKTOP.
set -euo pipefail

for tool in dbus-run-session gsettings; do
  command -v "$tool" >/dev/null || { echo "private_desktop.sh: $tool is missing" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/orvyn-desktop-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/run"
chmod 700 "$root/run"

unset DBUS_SESSION_BUS_ADDRESS
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/run"
export GSETTINGS_BACKEND=dconf
export ORVYN_PRIVATE_DESKTOP="$root"

# The bus daemon's notes about file limits and service activation are noise here.
dbus-run-session -- "$@" 2> >(grep -vE "Failed to set fd limit|Activating service|Successfully activated service" >&2)
