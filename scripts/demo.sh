#!/usr/bin/env bash
# Builds the launcher and starts it on the demo install root (build/demo-root)
# with our demo organism engine. The profile lives in build/demo-profile
# unless USERPROFILE is already set. Ctrl+C stops the organism.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/deps.sh"
zorel_install_packages "${ZOREL_PACKAGES[@]}"

build="${ZOREL_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target demo_root

export USERPROFILE="${USERPROFILE:-$build/demo-profile}"
mkdir -p "$USERPROFILE"
exec "$build/demo-root/ZOREL" "$@"
