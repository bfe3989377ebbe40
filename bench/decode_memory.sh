#!/usr/bin/env bash
# Peak resident memory of sorvana-analyze on highly compressed files (FLAC of silence, 4 and 40
# hours, made once with ffmpeg and kept in the temporary folder), decoded on all processors
# beside its anchor, the same command pinned to one core with taskset; ratio = all / one (the
# target is 1.3 or less on every file). The 40-hour file outgrows the recording's limit: both
# runs stop there with the same report and exit status.
#
# Usage: bench/decode_memory.sh [BUILD_DIR] [CORE]
#   BUILD_DIR  the build folder holding tools/sorvana-analyze (default build)
#   CORE       the core of the one-core runs (default the last one this process may use)
set -euo pipefail

build=${1:-build}
core=${2:-$(taskset -cp $$ | sed 's/.*[,-]//')}
analyze="$build/tools/sorvana-analyze"
[ -x "$analyze" ] || { echo "no $analyze: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (the time package)" >&2; exit 1; }

tmp=${TMPDIR:-/tmp}
# Peak RSS in kB of the command; its output and its exit status do not matter here.
peak_kb() {
  local log
  log=$(mktemp)
  /usr/bin/time -v "$@" > /dev/null 2> "$log" || true
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$log"
  rm -f "$log"
}

printf '%-22s %12s %12s %7s\n' file all_cores_MB one_core_MB ratio
for hours in 4 40; do
  file="$tmp/sorvana-silence-${hours}h.flac"
  if [ ! -s "$file" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t $((hours * 3600)) \
      -c:a flac -frame_size 65535 "$file.part.flac"
    mv "$file.part.flac" "$file"
  fi
  all=$(peak_kb "$analyze" "$file")
  one=$(peak_kb taskset -c "$core" "$analyze" "$file")
  awk -v f="$(basename "$file")" -v a="$all" -v o="$one" \
    'BEGIN { printf "%-22s %12.0f %12.0f %7.2f\n", f, a / 1024, o / 1024, a / o }'
done
