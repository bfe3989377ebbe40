#!/usr/bin/env bash
# The Windows suite of ./test: builds the program for Windows (scripts/build-windows.sh) and
# runs its tests under Wine (every test of build-windows/).
#
# SORVANA_WINDOWS decides whether it runs:
#   auto (default)  only when the dependency cache (Qt and FFmpeg for Windows) is already
#                   built; building it from nothing takes 15 minutes on six cores and roughly
#                   30 on two, more than a test run should spend unasked
#   1               always, building the cache first when it is missing
#   0               never
# A machine that cannot install the toolchain says so and the suite is skipped, not failed.
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${SORVANA_WINDOWS:-auto}
jobs=${JOBS:-$(nproc)}
say() { echo "=== windows: $*"; }

[ "$mode" = 0 ] && { say "skipped (SORVANA_WINDOWS=0)"; exit 0; }
if [ "$mode" = auto ] && ! scripts/build-windows.sh --cached 2>/dev/null; then
  say "skipped: no Windows dependency cache (build it with scripts/build-windows.sh deps," \
    "or run with SORVANA_WINDOWS=1)"
  exit 0
fi
if ! JOBS=$jobs scripts/build-windows.sh deps; then
  if [ "$(id -u)" -ne 0 ] && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    say "skipped: the MinGW-w64 toolchain and Wine are not installed and this user cannot" \
      "install them"
    exit 0
  fi
  say "FAILED: the dependency build"
  exit 1
fi
start=$SECONDS
JOBS=$jobs scripts/build-windows.sh app || { say "FAILED: the build"; exit 1; }
say "built in $((SECONDS - start)) s"
JOBS=$jobs scripts/build-windows.sh package || { say "FAILED: the package"; exit 1; }
log=build-windows/ctest.log
(cd build-windows && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log"
exit "${PIPESTATUS[0]}"
