#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a fresh
# Debian 12 machine. Safe to run again; works as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format clang-tidy git ccache
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # host libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libboost-dev libsecret-1-dev libgtest-dev libgmock-dev googletest zlib1g-dev
  # running the window headless, fonts for Chinese text
  xvfb xauth fonts-noto-cjk fonts-noto-color-emoji dbus dbus-daemon at-spi2-core
  # WebDriver for the real window; the X test extension, for the mouse wheel of the end-to-end tests
  webkit2gtk-driver libxtst-dev
  # desktop settings backend for the Linux system proxy, credential store
  libglib2.0-bin gsettings-desktop-schemas dconf-gsettings-backend dconf-cli
  gnome-keyring libsecret-tools
  # test peers and tools (jq: the stateful fake networksetup; nftables: the Linux TUN guard's
  # network clean-up, tested in a network namespace)
  shadowsocks-libev iproute2 nftables procps psmisc curl chromium jq
  # the power-loss trial records the host's file-system calls
  strace
  # the macOS app built here (llvm: llvm-lipo, llvm-objdump, llvm-nm; python3 reads Info.plist)
  # and the Debian package (dpkg-dev: dpkg-shlibdeps for CPack; desktop-file-validate)
  llvm python3 dpkg-dev desktop-file-utils
  # the fake account service's throw-away test CA
  openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js: machines of this kind ship Node 20 with its own npm; fall back to
# Debian's packages only where there is none.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

# shadowsocks-libev's package enables a system service; tests start their own.
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now shadowsocks-libev >/dev/null 2>&1 || true
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
