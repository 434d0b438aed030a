#!/usr/bin/env bash
# Builds the Debian package (scripts/build_deb.sh) and checks it: the program, its resources and
# the link in /usr/bin, the desktop entry and the icons; the declared dependencies; a release
# build without the engine unless one is given, and never the substitute; and that apt would
# install the file on this machine (apt-get install --simulate).
# Needs build/sing-box, the substitute engine of the development build, to check that it is
# refused.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-deb}"
export BUILD_DIR
SUBSTITUTE=build/sing-box
if [ ! -x "$SUBSTITUTE" ]; then
  echo "$SUBSTITUTE is missing: build the development build first (scripts/build.sh)" >&2
  exit 1
fi
VERSION=$(sed -n 's/^project(ORVYNJS VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ARCH=$(dpkg --print-architecture)
DEB="$BUILD_DIR/orvynjs_${VERSION}_${ARCH}.deb"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

start=$(date +%s)
scripts/build_deb.sh >/dev/null
echo "package built in $(($(date +%s) - start)) s: $DEB ($(stat -c %s "$DEB") bytes)"

# 1. Contents.
raw=$(dpkg-deb -c "$DEB")
listing=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$raw")
for want in \
  "./usr/bin/orvynjs -> ../lib/orvynjs/orvynjs" \
  "./usr/lib/orvynjs/orvynjs" \
  "./usr/lib/orvynjs/resources/rules/geosite-cn.srs" \
  "./usr/lib/orvynjs/resources/rules/geoip-cn.srs" \
  "./usr/lib/orvynjs/resources/rules/geosite-geolocation-!cn.srs" \
  "./usr/lib/orvynjs/resources/icons/128x128.png" \
  "./usr/lib/orvynjs/resources/webext/liborvyn-webext.so" \
  "./usr/share/applications/orvynjs.desktop" \
  "./usr/share/icons/hicolor/32x32/apps/orvynjs.png" \
  "./usr/share/icons/hicolor/128x128/apps/orvynjs.png" \
  "./usr/share/icons/hicolor/256x256/apps/orvynjs.png"; do
  grep -qxF "$want" <<<"$listing" || fail "the package lacks $want"
done
outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$listing" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
grep -q 'sing-box' <<<"$listing" && fail "an engine was packaged without --engine"
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/orvynjs/orvynjs$' <<<"$raw" ||
  fail "the program is not an executable of root's"

# 2. What it declares.
[ "$(dpkg-deb -f "$DEB" Package)" = orvynjs ] || fail "Package is not orvynjs"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "Version is not $VERSION"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libcurl4 libsecret-1-0 \
  zlib1g procps libglib2.0-bin xdg-utils; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q pkexec <<<"$(dpkg-deb -f "$DEB" Recommends)" || fail "Recommends lacks pkexec (TUN mode)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$DEB" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvynjs.desktop" ||
  fail "the desktop entry does not validate"
grep -qx 'Exec=orvynjs' "$work/root/usr/share/applications/orvynjs.desktop" ||
  fail "the desktop entry does not start orvynjs"

# 3. A release build: no WebDriver control, no demo settings, no tests.
for setting in ORVYN_AUTOMATION:BOOL=OFF ORVYN_DEMO:BOOL=OFF ORVYN_TESTS:BOOL=OFF; do
  grep -qx "$setting" "$BUILD_DIR/CMakeCache.txt" || fail "the package's build lacks $setting"
done
grep -q 'SBSUB_' "$work/root/usr/lib/orvynjs/orvynjs" && fail "the program holds the substitute's texts"

# 4. The engine's place: the substitute is refused, a given engine lands in /usr/lib/orvynjs/.
if scripts/build_deb.sh --engine "$SUBSTITUTE" >/dev/null 2>&1; then
  fail "the substitute engine was accepted"
fi
stand_in="$work/sing-box-real"
cp /bin/true "$stand_in"  # a program without the substitute's texts stands in for the engine
scripts/build_deb.sh --engine "$stand_in" >/dev/null
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/orvynjs/sing-box$' <<<"$(dpkg-deb -c "$DEB")" ||
  fail "--engine did not put the engine in /usr/lib/orvynjs/sing-box"
scripts/build_deb.sh >/dev/null  # and the package without an engine again

# 5. apt would install it here.
if ! out=$(apt-get install --simulate "./$DEB" 2>&1); then
  fail "apt-get install --simulate refused the package:
$out"
elif ! grep -q '^Inst orvynjs ' <<<"$out"; then
  fail "apt-get would not install orvynjs:
$out"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the Debian package failed" >&2
  exit 1
fi
echo "the Debian package checks passed"
