#!/usr/bin/env bash
# The Debian package as a Linux user gets it: built from the build folder
# given (default build/), its layout, lintian, then installed on this
# machine (as root, when no zorel package is installed yet), its desktop
# files checked by the desktops' own tools, the installed `zorel` run, and
# the package purged again: nothing of it may stay behind, and the user's
# profile must.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
fail() { echo "package test: $*" >&2; exit 1; }

cmake --build "$build" --target package >/dev/null 2>&1 || cmake --build "$build" --target package
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/zorel_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $deb"

# The layout: every file a desktop, the launcher or the user relies on.
contents="$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||')"
for path in /usr/bin/zorel /usr/lib/zorel/ZOREL /usr/lib/zorel/zorel-gtk.so \
    /usr/lib/zorel/app/sinterna/web/bootstrap_desktop.py \
    /usr/lib/zorel/app/config/organelos.yml /usr/lib/zorel/app/config/hardware.yml \
    /usr/lib/zorel/app/config/organismo.env /usr/lib/zorel/python/python.exe \
    /usr/lib/zorel/docs/MANUAL_pagina_organismo_ZOREL.pdf \
    /usr/share/applications/zorel.desktop /usr/share/metainfo/org.zorel.ZOREL.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/zorel.svg /usr/share/man/man1/zorel.1.gz \
    /usr/share/doc/zorel/copyright /usr/share/doc/zorel/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/zorel.png" <<<"$contents" ||
    fail "the package lacks the ${size} px icon"
done
dpkg-deb --field "$deb" Depends | grep -qw python3 || fail "the package does not depend on python3"

# No error; the warnings that remain are named in the README.
findings="$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>/dev/null)" || fail "lintian: $findings"
[[ -z "$findings" ]] || sed 's/^/lintian: /' <<<"$findings"

if [[ "$(id -u)" != 0 ]]; then
  echo "package test: not root, the package is not installed"
  exit 0
fi
if dpkg-query -W -f='${Status}' zorel 2>/dev/null | grep -q installed; then
  echo "package test: a zorel package is installed already; it is left alone"
  exit 0
fi

work="$(mktemp -d)"
purge() { dpkg --purge zorel >/dev/null 2>&1 || true; rm -rf "$work"; }
trap purge EXIT
dpkg -i "$deb" >/dev/null

desktop-file-validate /usr/share/applications/zorel.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.zorel.ZOREL.metainfo.xml >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net /usr/share/metainfo/org.zorel.ZOREL.metainfo.xml)"
# The entry's icon is one the package put into the theme.
icon="$(sed -n 's/^Icon=//p' /usr/share/applications/zorel.desktop)"
[[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" && -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ]] ||
  fail "the menu entry's icon \"$icon\" is not in the hicolor theme"
# The entry starts what the package put on the PATH, and so does its action.
grep -qx 'Exec=zorel' /usr/share/applications/zorel.desktop || fail "the menu entry does not start zorel"
grep -qx 'Exec=zorel --stop' /usr/share/applications/zorel.desktop || fail "no action runs zorel --stop"
man -l /usr/share/man/man1/zorel.1.gz 2>&1 >/dev/null | grep . && fail "the man page has warnings"

[[ "$(zorel --version)" == "ZOREL $version" ]] || fail "zorel --version answered \"$(zorel --version)\""

# A whole start of the installed launcher, without a display, in a profile
# of its own; then stopped from outside. The install root must stay as the
# package left it.
before="$(find /usr/lib/zorel | sort)"
export USERPROFILE="$work/perfil" XDG_CONFIG_HOME="$work/config"
mkdir -p "$USERPROFILE"
env -u DISPLAY -u WAYLAND_DISPLAY ZOREL_NOMBRE=Paquete BROWSER=true zorel --background </dev/null >"$work/start.out" 2>&1 ||
  fail "zorel --background failed: $(cat "$work/start.out")"
answers() { (exec 3<>/dev/tcp/127.0.0.1/9100) 2>/dev/null; }
answers || fail "the organism does not answer on 9100 after zorel --background"
zorel --stop || fail "zorel --stop failed"
answers && fail "the organism still answers after zorel --stop"
# The menu entry as a desktop starts it: the panel over the demo organism,
# its windows of the class the entry names. Stopped from outside, it
# closes without a box. (A screenshot is left in $build/package-shots/.)
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  mkdir -p "$build/package-shots"
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env BROWSER=true bash -c '
    set -euo pipefail
    gio launch /usr/share/applications/zorel.desktop >"$1/menu.out" 2>&1
    wid="$(timeout 20 xdotool search --sync --limit 1 --name "^ZOREL Desktop\$")" ||
      { echo "no panel after the menu entry: $(cat "$1/menu.out")"; exit 1; }
    class="$(xprop -id "$wid" WM_CLASS)"
    wanted="$(sed -n "s/^StartupWMClass=//p" /usr/share/applications/zorel.desktop)"
    [[ "$class" == *"\"$wanted\", \"$wanted\""* ]] || { echo "the panel is $class, the entry names $wanted"; exit 1; }
    sleep 1
    import -window root "$2/menu-start.png"
    zorel --stop
    for _ in $(seq 100); do
      xdotool search --name "^ZOREL Desktop\$" >/dev/null || exit 0
      sleep 0.1
    done
    echo "the panel stayed after zorel --stop"; exit 1' menu-start "$work" "$build/package-shots" ||
    fail "the menu entry's start"
fi
answers && fail "the organism still answers after the menu entry's start was stopped"

# The autostart entry starts the installed launcher and names the theme's icon.
[[ "$(zorel --enable-autostart)" == "autostart ON" ]] || fail "zorel --enable-autostart failed"
grep -qx 'Exec=/usr/lib/zorel/ZOREL --background' "$XDG_CONFIG_HOME/autostart/zorel.desktop" ||
  fail "the autostart entry does not start the installed launcher"
grep -qx 'Icon=zorel' "$XDG_CONFIG_HOME/autostart/zorel.desktop" || fail "the autostart entry does not name the icon zorel"
desktop-file-validate "$XDG_CONFIG_HOME/autostart/zorel.desktop"
[[ "$(find /usr/lib/zorel | sort)" == "$before" ]] || fail "the run wrote into the install root"

dpkg --purge zorel >/dev/null
while read -r path; do
  case "$path" in
    /usr/lib/zorel* | /usr/bin/zorel | /usr/share/doc/zorel* | */zorel.* | */zorel | */org.zorel.*)
      [[ -e "$path" || -L "$path" ]] && fail "$path is still there after the purge" ;;
  esac
done <<<"$contents"
[[ -f "$USERPROFILE/.config/zorel/organismo.env" && -f "$USERPROFILE/.zorel/identity.json" ]] ||
  fail "the purge took the user's profile"
[[ -f "$XDG_CONFIG_HOME/autostart/zorel.desktop" ]] || fail "the purge took the user's autostart entry"
echo "package test: $deb built, installed, run, stopped and purged"
