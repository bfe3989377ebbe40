#!/usr/bin/env bash
# Compares the default analysis of two builds of this program row for row, over a corpus made by
# make_corpus.py: sorvana-analyze's CSV (default threshold, threshold 0, --tempo), the live loop
# at each file's own rate and channel count (live_harness.cpp; both FFT kernel sets), and the
# offline pass the program runs over an opened file. Then summarize.py counts and explains.
#
#     bench/default_parity/compare.sh OLD_TREE NEW_TREE [WORK]
#
# Each tree is a source clone built in its build/ folder (sorvana-analyze and the engine
# library). WORK (default NEW_TREE/parity) receives the corpus and the outputs; the corpus is
# made once and kept. JOBS (default 3) files run at a time, each on CPUS (default 2) processors,
# so the threaded passes and decoders run as threads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2034 # read as ${!side} below
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
work=${3:-$new/parity}
jobs=${JOBS:-3}
cpus=${CPUS:-2}
mkdir -p "$work/bin"
[ -d "$work/corpus" ] || python3 "$here/make_corpus.py" "$work/corpus" --long --jobs "$jobs"

for side in old new; do
    tree=${!side}
    cp "$tree/build/tools/sorvana-analyze" "$work/bin/analyze-$side"
    g++ -std=gnu++20 -O2 -I"$tree" "$here/live_harness.cpp" "$tree/build/engine/libsorvana_engine.a" \
        -lpthread -o "$work/bin/harness-$side"
done

# One file through one build (old or new): every output in WORK/<side>/<kind>/<file>.<config>.csv.
run_file() {
    local side=$1 file=$2 name rate channels threshold kernels
    local analyze=$work/bin/analyze-$side harness=$work/bin/harness-$side out=$work/$side
    name=$(basename "$file")
    mkdir -p "$out/cli" "$out/live" "$out/offline"
    # The rows, and the exit status (messages on standard error are not compared).
    for config in default t0 tempo; do
        case $config in
        default) set -- ;;
        t0) set -- --threshold 0 ;;
        tempo) set -- --tempo ;;
        esac
        "$analyze" "$@" "$file" >"$out/cli/$name.$config.csv" 2>/dev/null &&
            echo 0 >"$out/cli/$name.$config.rc" || echo $? >"$out/cli/$name.$config.rc"
    done
    read -r rate channels < <(ffprobe -v error -select_streams a:0 \
        -show_entries stream=sample_rate,channels -of csv=p=0 "$file" 2>/dev/null | tr ',' ' ')
    [ -n "$rate" ] || return 0 # no stream ffmpeg reads: the analyser's rows and status only
    for threshold in 7000 0; do
        for kernels in native baseline; do
            ffmpeg -nostdin -loglevel error -i "$file" -f s16le -acodec pcm_s16le - |
                "$harness" "$rate" "$threshold" "$channels" "$kernels" \
                    >"$out/live/$name.$threshold.$kernels.csv"
        done
        ffmpeg -nostdin -loglevel error -i "$file" -f s16le -acodec pcm_s16le -ac 1 -ar 44100 - |
            "$harness" 44100 "$threshold" 1 native offline >"$out/offline/$name.$threshold.csv"
    done
}
# Both builds on the same CPUS processors, one after the other.
both() {
    local first=$((SLOT * cpus % ($(nproc) - cpus + 1)))
    local set=$first-$((first + cpus - 1))
    # shellcheck disable=SC2016
    taskset -c "$set" bash -c 'run_file old "$1"' _ "$1"
    # shellcheck disable=SC2016
    taskset -c "$set" bash -c 'run_file new "$1"' _ "$1"
}
export -f run_file both
export work cpus
# shellcheck disable=SC2016 # the single-quoted commands expand in the child shells
find "$work/corpus/" -mindepth 1 -maxdepth 1 -print0 | sort -z |
    xargs -0 -P "$jobs" --process-slot-var=SLOT -I{} bash -c 'both "$1"' _ {}
python3 "$here/summarize.py" "$work"
