#!/bin/sh
# Builds cents_eval against this tree's engine library and runs it for the precise and the
# default method, with aubiopitch -p yinfft beside them (aubio-tools installed with apt-get when
# missing; evaluation only). Run after a build: bench/cents_eval/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
build=${1:-$tree/build}
work=$build/cents_eval
mkdir -p "$work"
if ! command -v aubiopitch >/dev/null 2>&1; then
    apt-get install -y aubio-tools >/dev/null
fi
g++ -std=gnu++20 -O2 -I"$tree" "$here/cents_eval.cpp" "$build/engine/libsorvana_engine.a" \
    -lpthread -o "$work/cents_eval"
"$work/cents_eval" --method precise --aubio "$work" | tee "$work/precise.md"
"$work/cents_eval" --method default | tee "$work/default.md"
