#!/bin/bash
# The live-view CPU figures of several builds taken in turns, so that a change and its anchor
# meet the same load: bench/live_view_cpu.sh on each build, round after round. Each line gives
# the program / X server percentages at the start-up size and maximised, and the analysis-only
# figure of the same run. Screenshots go to build/live_view_cpu for each build.
#
# usage: bench/live_view_compare.sh SECONDS ROUNDS BUILD_DIR...
#   e.g. bench/live_view_compare.sh 15 3 ../anchor/build build
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
seconds=$1 rounds=$2
shift 2
for round in $(seq "$rounds"); do
    for build in "$@"; do
        figures=$("$here/live_view_cpu.sh" "$build" "$build/live_view_cpu" "$seconds" 2>/dev/null |
            awk '/^start-up/ {small = $3 " " $(NF-2) " / " $NF}
                 /^maximised/ {large = $2 " " $(NF-2) " / " $NF}
                 /^analysis only/ {sub(/;.*/, "", $5); only = $5}
                 END {printf "start-up %s, maximised %s, analysis only %s", small, large, only}')
        echo "round $round $build: $figures"
    done
done
