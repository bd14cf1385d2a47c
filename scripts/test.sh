#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Linux build, the Linux
# build again under the sanitizers, a short run of every fuzz target, then
# the Windows build (ZOREL.exe cross-built with MinGW-w64) with its unit
# tests under Wine, and last whole starts of ZOREL.exe under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/deps.sh"
zorel_install_packages "${ZOREL_PACKAGES[@]}" "${ZOREL_GUI_TEST_PACKAGES[@]}" \
  "${ZOREL_PACKAGE_PACKAGES[@]}" "${ZOREL_WINDOWS_PACKAGES[@]}"
jobs="$(nproc)"

build="${ZOREL_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOREL_WERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
# The Debian package from that build: its layout and lintian; as root it is
# installed here, run, stopped and purged again (scripts/package_test.sh).
bash "$here/scripts/package_test.sh" "$build"

# The same Linux suite again, everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the tests that run the launcher run this
# sanitized build of it. The sanitizers' settings come with the build
# (tests/sanitizers/environment.cmake), so a plain ctest there uses them too.
build_asan="${ZOREL_SANITIZE_BUILD_DIR:-$here/build-asan}"
cmake -S "$here" -B "$build_asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOREL_SANITIZE=ON \
  -DZOREL_WERROR=ON
cmake --build "$build_asan" -j"$jobs"
ctest --test-dir "$build_asan" --output-on-failure -j"$jobs" --timeout 300

# Every reader of outside input fuzzed for a few seconds each (clang and
# libFuzzer, build-fuzz/); docs/reliability.md gives the longer runs.
bash "$here/scripts/fuzz.sh" 5

build_win="${ZOREL_WINDOWS_BUILD_DIR:-$here/build-windows}"
# The installer is signed with a throwaway certificate made by the build, to
# prove the signing step; its tests check the signatures.
cmake -S "$here" -B "$build_win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DZOREL_SIGN_THROWAWAY=ON
cmake --build "$build_win" -j"$jobs"
cmake --build "$build_win" -j"$jobs" --target installer
export WINEPREFIX="$build_win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Create the Wine prefix once, before tests run side by side in it.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
# Without a display, as the launcher's console paths expect (the window
# tests skip here)... Now and then Wine fails to start a test program at
# all (it ends at once, without a line of output): a test that fails is run
# once more, and the failed attempt stays in the log. As rarely, one stays
# after its last line instead of ending: the timeout is short (the longest
# test here takes 25 s), so such a hang costs two minutes, not five.
env -u DISPLAY -u WAYLAND_DISPLAY \
  ctest --test-dir "$build_win" --output-on-failure -j"$jobs" --timeout 120 --repeat until-pass:2
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
# ...then the Win32 window tests on a virtual display with a window manager,
# as a desktop has (without one Wine waits for each window).
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  rc=0
  ctest --test-dir "$1" --output-on-failure -R "^Win32Toolkit\." --timeout 300 || rc=$?
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$wm" 2>/dev/null || true
  exit "$rc"' windows-window-tests "$build_win"
# That prefix takes 700 MB, which a small disk needs for the one of the end
# to end runs below; the next run makes it again in a few seconds.
rm -rf "$build_win/wineprefix"

# ZOREL.exe end to end (tests/windows/e2e.py): whole starts under Wine with
# our stand-in engine, on a virtual display with a window manager, driven by
# keys and clicks; screenshots land in $build_win/e2e-shots. Then the
# installer and uninstaller (tests/windows/installer.py; screenshots in
# $build_win/installer-shots). The runs share a Wine prefix of their own
# whose wineserver stays up from one to the next.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  rc=0
  ctest --test-dir "$1" --output-on-failure -R "^(e2e|installer)\." --timeout 300 || rc=$?
  WINEPREFIX="$1/e2e/wineprefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$wm" 2>/dev/null || true
  exit "$rc"' windows-e2e-tests "$build_win"
