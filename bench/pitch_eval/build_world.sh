#!/bin/sh
# Builds the evaluation-only resynthesis tool (world_resynth.cpp) against a copy of the WORLD
# vocoder's public source, which is never committed here. Fetch that source first (a clone of
# the WORLD repository, mmorise/World), then:
#   bench/pitch_eval/build_world.sh WORLD_SOURCE_DIR OUTPUT_BINARY
# WORLD_SOURCE_DIR may also be a bare git directory (its HEAD is exported to a temporary folder).
set -eu
src=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -d "$src/src/world" ]; then
    cp -r "$src/src" "$tmp/src"
else
    git --git-dir="$src" archive HEAD src | tar -x -C "$tmp"
fi
g++ -O2 -std=c++17 -I"$tmp/src" -o "$out" "$here/world_resynth.cpp" \
    "$tmp"/src/cheaptrick.cpp "$tmp"/src/common.cpp "$tmp"/src/d4c.cpp "$tmp"/src/dio.cpp \
    "$tmp"/src/fft.cpp "$tmp"/src/harvest.cpp "$tmp"/src/matlabfunctions.cpp \
    "$tmp"/src/stonemask.cpp "$tmp"/src/synthesis.cpp -lm
