#!/usr/bin/env bash
# The Windows suite of ./test: builds the program for Windows (scripts/build-windows.sh) and
# runs its tests under Wine (every test of build-windows/).
#
# SORVANA_WINDOWS decides whether it runs:
#   auto (default)  always; the toolchain is installed and the dependency cache (Qt and FFmpeg
#                   for Windows) built when missing, once per machine. A machine that cannot
#                   install the toolchain says so and the suite is skipped, not failed.
#   1               always; a toolchain that cannot be installed fails the run
#   cached          only when the dependency cache is already built
#   0               never
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${SORVANA_WINDOWS:-auto}
jobs=${JOBS:-$(nproc)}
say() { echo "=== windows: $*"; }

case $mode in
  auto | 1 | cached) ;;
  0) say "skipped (SORVANA_WINDOWS=0)"; exit 0 ;;
  *) echo "SORVANA_WINDOWS must be auto, 1, cached or 0 (got \"$mode\")" >&2; exit 2 ;;
esac
if [ "$mode" = cached ] && ! scripts/build-windows.sh --cached 2>/dev/null; then
  say "skipped: no Windows dependency cache (SORVANA_WINDOWS=cached)"
  exit 0
fi
if ! scripts/build-windows.sh toolchain; then
  if [ "$mode" = 1 ]; then
    say "FAILED: the MinGW-w64 toolchain and Wine could not be installed"
    exit 1
  fi
  say "skipped: the MinGW-w64 toolchain and Wine could not be installed (above);" \
    "SORVANA_WINDOWS=1 makes this a failure"
  exit 0
fi
if ! scripts/build-windows.sh --cached; then
  say "no Windows dependency cache yet: building Qt and FFmpeg for Windows once" \
    "(about 15 minutes on 15 busy processors, 40 on two; SORVANA_WINDOWS=0 skips the Windows suite)"
fi
JOBS=$jobs scripts/build-windows.sh deps || { say "FAILED: the dependency build"; exit 1; }
start=$SECONDS
JOBS=$jobs scripts/build-windows.sh app || { say "FAILED: the build"; exit 1; }
say "built in $((SECONDS - start)) s"
JOBS=$jobs scripts/build-windows.sh package || { say "FAILED: the package"; exit 1; }
log=build-windows/ctest.log
(cd build-windows && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log"
exit "${PIPESTATUS[0]}"
