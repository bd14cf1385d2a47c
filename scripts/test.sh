#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Linux build, the Linux
# build again under the sanitizers, then the Windows build (ZOREL.exe
# cross-built with MinGW-w64) with its unit tests under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/deps.sh"
zorel_install_packages "${ZOREL_PACKAGES[@]}" "${ZOREL_GUI_TEST_PACKAGES[@]}" \
  "${ZOREL_WINDOWS_PACKAGES[@]}"
jobs="$(nproc)"

build="${ZOREL_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOREL_WERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300

# The same Linux suite again, everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the tests that run the launcher run this
# sanitized build of it. The sanitizers' settings come with the build
# (tests/sanitizers/environment.cmake), so a plain ctest there uses them too.
build_asan="${ZOREL_SANITIZE_BUILD_DIR:-$here/build-asan}"
cmake -S "$here" -B "$build_asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOREL_SANITIZE=ON \
  -DZOREL_WERROR=ON
cmake --build "$build_asan" -j"$jobs"
ctest --test-dir "$build_asan" --output-on-failure -j"$jobs" --timeout 300

build_win="${ZOREL_WINDOWS_BUILD_DIR:-$here/build-windows}"
cmake -S "$here" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake"
cmake --build "$build_win" -j"$jobs"
export WINEPREFIX="$build_win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Create the Wine prefix once, before tests run side by side in it.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir "$build_win" --output-on-failure -j"$jobs" --timeout 300
