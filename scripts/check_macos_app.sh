#!/usr/bin/env bash
# Builds ORVYNJS.app from a clean output folder (scripts/build_macos_app.sh; Zig's cache is the
# shared one) and checks what can be checked without a Mac:
# - Info.plist parses and has every key the bundle needs, with the product's values;
# - the binary holds x86_64 and arm64; the arm64 part carries a signature (Apple silicon runs no
#   unsigned code);
# - it loads libraries and frameworks only from /usr/lib and /System/Library, all it needs;
# - its minimum-OS load command says what Info.plist says, for each architecture;
# - each link stub lists exactly the symbols the program takes from that library;
# - every message the Cocoa shell sends goes through the typed table (src/shell/cocoa/messages.h),
#   whose names spell their selectors, each listed once and each used; clang-tidy finds nothing in
#   the Cocoa shell compiled for arm64;
# - the bundle has the icon and the rule sets, and the engine's place is filled only from
#   --engine with a macOS executable (a Linux program, the substitute engine, is refused).
# Usage: scripts/check_macos_app.sh [OUT_DIR]   (default: build-macos-check)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-build-macos-check}"
LLVM_BIN=$(dirname "$(ls -d /usr/lib/llvm-*/bin/llvm-objdump 2>/dev/null | sort -V | tail -n 1)")
if [ ! -x "$LLVM_BIN/llvm-objdump" ] || [ ! -x "$LLVM_BIN/llvm-nm" ]; then
  echo "llvm-objdump and llvm-nm are missing: install Debian's llvm (scripts/setup.sh)" >&2
  exit 1
fi
if ! command -v python3 >/dev/null; then
  echo "python3 is missing (it parses Info.plist): scripts/setup.sh installs it" >&2
  exit 1
fi
OBJDUMP="$LLVM_BIN/llvm-objdump"
NM="$LLVM_BIN/llvm-nm"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# 1. A clean build.
rm -rf "$OUT"
start=$(date +%s)
scripts/build_macos_app.sh --out "$OUT" >/dev/null
echo "built from a clean folder in $(($(date +%s) - start)) s"
APP="$OUT/ORVYNJS.app"
BIN="$APP/Contents/MacOS/orvynjs"
VERSION=$(sed -n 's/^project(ORVYNJS VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# 2. Info.plist.
if ! MIN_OS=$(python3 - "$APP" "$VERSION" <<'EOF'
import os, plistlib, sys
app, version = sys.argv[1], sys.argv[2]
with open(os.path.join(app, "Contents", "Info.plist"), "rb") as f:
    info = plistlib.load(f)
want = {
    "CFBundleIdentifier": "ORVYNJS",
    "CFBundleName": "ORVYNJS",
    "CFBundleDisplayName": "ORVYN加速",
    "CFBundleExecutable": "orvynjs",
    "CFBundlePackageType": "APPL",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleShortVersionString": version,
    "CFBundleVersion": version,
    "CFBundleIconFile": "icon.icns",
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
}
bad = [f"{k} is {info.get(k)!r}, not {v!r}" for k, v in want.items() if info.get(k) != v]
minimum = info.get("LSMinimumSystemVersion")
if not isinstance(minimum, str) or not all(p.isdigit() for p in minimum.split(".")):
    bad.append(f"LSMinimumSystemVersion is {minimum!r}")
exe = os.path.join(app, "Contents", "MacOS", info.get("CFBundleExecutable", ""))
if not os.access(exe, os.X_OK):
    bad.append(f"the executable {exe} is missing")
if not os.path.isfile(os.path.join(app, "Contents", "Resources", info.get("CFBundleIconFile", ""))):
    bad.append("the icon file is missing")
if bad:
    sys.exit("\n".join(bad))
print(minimum)
EOF
); then
  fail "Info.plist"
  MIN_OS=""
fi
[ "$(cat "$APP/Contents/PkgInfo" 2>/dev/null)" = "APPL????" ] || fail "Contents/PkgInfo"

# 3. Both architectures, a signed arm64 part.
archs=$("$LLVM_BIN/llvm-lipo" -archs "$BIN" | xargs)
[ "$archs" = "x86_64 arm64" ] || fail "architectures: '$archs', not 'x86_64 arm64'"
"$OBJDUMP" --macho --private-headers --arch=arm64 "$BIN" | grep -q 'cmd LC_CODE_SIGNATURE' ||
  fail "the arm64 part has no code signature"

for arch in x86_64 arm64; do
  # 4. Libraries from the system only, and every one the program needs.
  dylibs=$("$OBJDUMP" --macho --dylibs-used --arch="$arch" "$BIN" | tail -n +2 | awk '{print $1}')
  while read -r lib; do
    case "$lib" in
      /usr/lib/* | /System/Library/*) ;;
      *) fail "$arch loads $lib, outside /usr/lib and /System/Library" ;;
    esac
  done <<<"$dylibs"
  for need in /usr/lib/libSystem.B.dylib /usr/lib/libobjc.A.dylib /usr/lib/libcurl.4.dylib \
    /usr/lib/libz.1.dylib /System/Library/Frameworks/{Foundation,AppKit}.framework/Versions/C/ \
    /System/Library/Frameworks/{WebKit,Security,CoreFoundation,SystemConfiguration}.framework/Versions/A/; do
    grep -q "^$need" <<<"$dylibs" || fail "$arch does not load $need"
  done

  # 5. The minimum OS it declares.
  minos=$("$OBJDUMP" --macho --private-headers --arch="$arch" "$BIN" |
    awk '/cmd LC_BUILD_VERSION/ {b = 1} b && $1 == "minos" {print $2; exit}')
  [ -n "$MIN_OS" ] && [ "$minos" = "$MIN_OS" ] ||
    fail "$arch: minimum OS $minos, Info.plist says ${MIN_OS:-nothing}"

  # 6. Each stub lists exactly what the program takes from its library.
  imports=$("$NM" -m --arch="$arch" "$BIN" | sed -n 's/.*(undefined) external \([^ ]*\) (from \(.*\))$/\2 \1/p')
  for stub in scripts/macos/stubs/*.tbd scripts/macos/stubs/*.framework/*.tbd; do
    name=$(basename "$stub" .tbd)
    listed=$(tr -d '\n' <"$stub" | sed -n 's/.*symbols: *\[\([^]]*\)\].*/\1/p' | tr -d ' ' | tr ',' '\n' |
      sed '/^$/d' | sort)
    used=$(awk -v lib="$name" '$1 == lib {print $2}' <<<"$imports" | sort)
    [ "$listed" = "$used" ] || fail "$arch: $stub lists [$(xargs <<<"$listed")], the program uses [$(xargs <<<"$used")]"
  done
done

# 7. The typed message table.
TABLE=src/shell/cocoa/messages.h
RUNTIME=src/shell/cocoa/runtime.h
for raw in objc_msgSend sel_registerName objc_getClass class_addMethod; do
  where=$(grep -rlw "$raw" src --include='*.cpp' --include='*.h' | grep -v "^$RUNTIME$" || true)
  [ -z "$where" ] || fail "$raw used outside $RUNTIME: $where"
done
where=$(grep -rlE '\b(Message|Method)<' src --include='*.cpp' --include='*.h' |
  grep -v -e "^$TABLE$" -e "^$RUNTIME$" || true)
[ -z "$where" ] || fail "messages declared outside $TABLE: $where"
entries=$(tr '\n' ' ' <"$TABLE" | grep -oE '(Message|Method)<[^>]*> *[A-Za-z_0-9]+ *\{ *"[^"]+" *\}' |
  sed -E 's/^(Message|Method)<[^>]*> *([A-Za-z_0-9]+) *\{ *"([^"]+)".*/\1 \2 \3/')
[ -n "$entries" ] || fail "no messages found in $TABLE"
while read -r kind name sel; do
  spelled=$(sed -e 's/:$//' -e 's/:/_/g' <<<"$sel")
  [ "$spelled" = "$name" ] || fail "$TABLE: $kind $name is \"$sel\" (its name would be $spelled)"
  ns=$([ "$kind" = Message ] && echo msg || echo method)
  grep -rqE "\b$ns::$name\b" src/shell/cocoa --include='*.cpp' || fail "$TABLE: $ns::$name is never used"
done <<<"$entries"
dups=$(awk '{print $1, $3}' <<<"$entries" | sort | uniq -d)
[ -z "$dups" ] || fail "$TABLE lists these twice: $dups"
echo "$(wc -l <<<"$entries") messages and methods in the typed table"

# 8. clang-tidy over the Cocoa shell, compiled for arm64 (the Linux build's analysis never sees it).
node scripts/tidy.mjs "$OUT/work/tidy" || fail "clang-tidy found problems in the Cocoa shell"

# 9. Resources, and the engine's place.
cmp -s resources/icons/icon.icns "$APP/Contents/Resources/icon.icns" || fail "icon.icns differs"
for rule in geosite-cn geoip-cn 'geosite-geolocation-!cn'; do
  [ -s "$APP/Contents/Resources/rules/$rule.srs" ] || fail "rules/$rule.srs is missing"
done
[ ! -e "$APP/Contents/MacOS/sing-box" ] || fail "an engine was put in the bundle without --engine"
if scripts/build_macos_app.sh --out "$OUT" --engine /bin/true >/dev/null 2>&1; then
  fail "a Linux program was accepted as the engine"
fi
fake_engine="$OUT/work/orvynjs-aarch64-macos"  # any Mach-O executable stands in for the engine
scripts/build_macos_app.sh --out "$OUT" --engine "$fake_engine" >/dev/null
if ! cmp -s "$fake_engine" "$APP/Contents/MacOS/sing-box" || [ ! -x "$APP/Contents/MacOS/sing-box" ]; then
  fail "--engine did not fill Contents/MacOS/sing-box"
fi

# 10. Zig's cache is the shared one, not a folder of the build.
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/orvynjs/zig"
[ -d "$CACHE" ] && [ -n "$(ls -A "$CACHE")" ] || fail "Zig's cache is not in $CACHE"
[ -z "$(find "$OUT" -name 'zig-cache' -o -name '.zig-cache' | head -n 1)" ] || fail "a Zig cache in $OUT"

echo "universal binary: $(stat -c %s "$BIN") bytes"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the macOS app failed" >&2
  exit 1
fi
echo "the macOS app checks passed"
