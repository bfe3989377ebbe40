#!/usr/bin/env bash
# sorvana-analyze on a 10-minute file (decode included) beside its anchor, in one run:
#   all cores  the wall time of the whole command (the target is 0.5 s on a 15-core machine);
#   one core   the wall time pinned with taskset to CORE, alternating run by run with
#              `aubiopitch -p yinfft -B 2048 -H 441` on the same file and core;
#              ratio = ours / aubio (the target is 1.0 or less).
# aubio-tools serves only as this anchor: the script installs it when missing, the product
# never uses it. The test file (a glide with a pulsing level and a second tone, like the
# BM_AnalyzeCommand benchmark) is made once with ffmpeg and kept in the temporary folder.
#
# Usage: bench/analyze_vs_anchor.sh [BUILD_DIR] [RUNS] [CORE] [FORMAT]
#   BUILD_DIR  the build folder holding tools/sorvana-analyze (default build)
#   RUNS       repetitions of each measurement (default 5)
#   CORE       the core for the one-core runs (default the last one this process may use)
#   FORMAT     mp3 or wav (default mp3)
#   BASE_BUILD a build folder of an earlier version: its sorvana-analyze runs alternately with
#              this one on all cores, as the anchor of the all-cores figure on a busy machine
set -euo pipefail

build=${1:-build}
runs=${2:-5}
core=${3:-$(taskset -cp $$ | sed 's/.*[,-]//')}
format=${4:-mp3}
base=${5:-}
analyze="$build/tools/sorvana-analyze"
[ -x "$analyze" ] || { echo "no $analyze: build first" >&2; exit 1; }
[ -z "$base" ] || [ -x "$base/tools/sorvana-analyze" ] || {
  echo "no $base/tools/sorvana-analyze" >&2
  exit 1
}

if ! command -v aubiopitch > /dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The anchor needs aubio-tools: sudo apt-get install aubio-tools" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq aubio-tools > /dev/null
fi

file="${TMPDIR:-/tmp}/sorvana-analyze-10min.$format"
if [ ! -s "$file" ]; then
  echo "making $file (once)" >&2
  codec=$([ "$format" = mp3 ] && echo "-c:a libmp3lame -b:a 128k" || echo "-c:a pcm_s16le")
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -f lavfi -i \
    "aevalsrc=0.4*sin(2*PI*(220+110*sin(2*PI*0.3*t))*t)*(0.6+0.4*lt(mod(t\,0.5)\,0.1))|0.3*sin(2*PI*330*t):s=44100:d=600" \
    $codec -f "$format" "$file.part"
  mv "$file.part" "$file"
fi

# Wall seconds of one command, its output discarded.
wall() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}

range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd' ' | sed 's/ / .. /'; }

echo "file: $file ($format, 600 s), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
all=() before=() gains=()
for _ in $(seq "$runs"); do
  all+=("$(wall "$analyze" "$file")")
  if [ -n "$base" ]; then
    before+=("$(wall "$base/tools/sorvana-analyze" "$file")")
    gains+=("$(awk -v o="${all[-1]}" -v b="${before[-1]}" 'BEGIN { printf "%.3f", o / b }')")
  fi
done
echo "all cores:  sorvana-analyze $(range "${all[@]}") s   (runs: ${all[*]})"
if [ -n "$base" ]; then
  echo "            earlier build $(range "${before[@]}") s, ratio $(range "${gains[@]}")" \
    "  (runs: ${before[*]})"
fi

ours=() aubio=() ratios=()
for _ in $(seq "$runs"); do
  o=$(wall taskset -c "$core" "$analyze" "$file")
  a=$(wall taskset -c "$core" aubiopitch -p yinfft -B 2048 -H 441 "$file")
  ours+=("$o") aubio+=("$a") ratios+=("$(awk -v o="$o" -v a="$a" 'BEGIN { printf "%.3f", o / a }')")
done
echo "core $core:     sorvana-analyze $(range "${ours[@]}") s, aubiopitch $(range "${aubio[@]}") s"
echo "            ratio ours/aubio $(range "${ratios[@]}")   (runs: ${ratios[*]})"
