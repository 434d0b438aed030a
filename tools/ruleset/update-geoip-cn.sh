#!/usr/bin/env bash
# Regenerates data/geoip-cn.json, the China IP ranges, from Debian's
# tor-geoipdb package (Tor's tables converted from the IPFire Location
# database, CC BY-SA 4.0). The package is downloaded with apt-get and
# unpacked into a temporary folder; nothing is installed.
#
#   tools/ruleset/update-geoip-cn.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
tool="$build/orvyn-ruleset"
[ -x "$tool" ] || { echo "build orvyn-ruleset first: ninja -C $build orvyn-ruleset" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download tor-geoipdb >/dev/null)
deb="$(ls "$work"/tor-geoipdb_*.deb)"
dpkg-deb -x "$deb" "$work/x"
"$tool" import-tor-geoip CN "$work/x/usr/share/tor/geoip" "$work/x/usr/share/tor/geoip6" \
  "$here/data/geoip-cn.json"
version="$(dpkg-deb -f "$deb" Version)"
generated="$(sed -n 's/^# Generated: *//p' "$work/x/usr/share/tor/geoip" | head -1)"
echo "geoip-cn.json from tor-geoipdb $version (IPFire Location export of $generated)"
