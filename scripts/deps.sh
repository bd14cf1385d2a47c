#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by demo.sh and test.sh.
set -euo pipefail

ZOREL_PACKAGES=(
  cmake g++ ninja-build pkg-config python3
  nlohmann-json3-dev libboost-dev libutf8proc-dev libgtest-dev libgmock-dev
  libgtk-3-dev
  librsvg2-bin
)

# The window tests: a virtual display with a window manager (its close
# boxes), a way to type and click in it, screenshots; a private session bus
# for the notification icon.
ZOREL_GUI_TEST_PACKAGES=(
  xvfb xdotool x11-utils imagemagick openbox wmctrl dbus-daemon
)

# The Debian package (CPack's DEB generator: dpkg-shlibdeps, file) and the
# tools that check it and what desktops read from it.
ZOREL_PACKAGE_PACKAGES=(
  dpkg-dev file lintian desktop-file-utils appstream man-db
)

# The Windows cross build and its tests under Wine; the installer (NSIS)
# and its signing (osslsigncode, and openssl for the tests' throwaway
# certificate).
ZOREL_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix googletest wine64 icoutils imagemagick nsis osslsigncode openssl
)

# The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the
# sanitizer runtimes.
ZOREL_FUZZ_PACKAGES=(
  clang-14 libclang-rt-14-dev
)

zorel_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Instalando paquetes: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  # The downloaded packages (1.6 GB on a fresh machine) go to a folder of
  # their own, removed once they are installed: the builds and the Wine
  # prefixes need the room on a small disk, and the machine's own package
  # cache is left as it was.
  local cache
  cache="$("${sudo[@]}" mktemp -d)"
  "${sudo[@]}" mkdir "$cache/partial"
  "${sudo[@]}" chmod 755 "$cache"
  "${sudo[@]}" chown _apt "$cache/partial" 2>/dev/null || true
  local rc=0
  "${sudo[@]}" apt-get install -y -q --no-install-recommends -o Dir::Cache::Archives="$cache" \
    "${missing[@]}" || rc=$?
  "${sudo[@]}" rm -rf "$cache"
  return "$rc"
}
