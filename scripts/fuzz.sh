#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, with the address and
# undefined-behaviour checks) and runs each for a while against its seed
# corpus, printing per target the inputs run, the time, the coverage and
# the crashes found.
#
#   bash scripts/fuzz.sh [seconds-per-target]     (default 10)
#
# The build folder is build-fuzz/ (ZOREL_FUZZ_BUILD_DIR to change it). The
# inputs each run adds are kept in build-fuzz/fuzz-work/<target>/, so later
# runs start from what earlier ones reached; fuzz/corpus/ is only read. A
# crashing input is left as build-fuzz/fuzz-work/<target>-crash-<hash> and
# the script fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/deps.sh"
zorel_install_packages "${ZOREL_PACKAGES[@]}" "${ZOREL_FUZZ_PACKAGES[@]}"

seconds="${1:-10}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "uso: $0 [segundos-por-objetivo]" >&2
  exit 2
fi
build="${ZOREL_FUZZ_BUILD_DIR:-$here/build-fuzz}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DZOREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

# Some targets work on files in a profile folder of their own: a folder in
# memory keeps them from waiting on the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

work="$build/fuzz-work"
mkdir -p "$work"
failed=0
printf '%-16s %12s %8s %8s %8s %8s\n' target executions seconds cov ft crashes
for exe in "$build"/fuzz/*_fuzz; do
  name="$(basename "$exe")"
  mkdir -p "$work/$name"
  rm -f "$work/$name"-crash-* "$work/$name"-leak-* "$work/$name"-timeout-* "$work/$name"-oom-*
  log="$work/$name.log"
  start=$(date +%s)
  status=0
  dict=()
  [ -f "$here/fuzz/$name.dict" ] && dict=(-dict="$here/fuzz/$name.dict")
  "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$work/$name" "$here/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  cov="$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  ft="$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  crashes="$(find "$work" -maxdepth 1 -name "$name-*" -type f ! -name '*.log' | wc -l)"
  printf '%-16s %12s %8s %8s %8s %8s\n' "$name" "${runs:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "$crashes"
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    failed=1
    echo "  $name: see $log" >&2
    grep -E 'property failed|ERROR: |SUMMARY' "$log" | head -5 >&2 || true
  fi
done
exit "$failed"
