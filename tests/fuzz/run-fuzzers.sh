#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, address + undefined-behaviour sanitizers,
# coverage instrumentation of the libraries under test) and runs each one for a fixed time
# (FUZZ_SECONDS, default 60) from its seed corpus, all at once. Prints executions per second
# and coverage per target; exits non-zero when a target found a crash, a leak, a time-out or
# ran out of memory (the input is kept under build-fuzz/artifacts/<target>/).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
# A fixed seed makes a run repeat the same mutations, so CI explores what was explored here
# (a new finding then comes from a code change, not from chance). FUZZ_SEED=0 picks one.
seed=${FUZZ_SEED:-1}
targets=(decode_analyse click_sound settings_store guide_midi guide_musicxml guide_mxl guide_ultrastar scala_scale)

echo "=== $build: configure and build the fuzz targets"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANA_FUZZ=ON -DSORVANA_SANITIZE=address -DSORVANA_BENCH=OFF >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" || exit 1

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
pids=()
for t in "${targets[@]}"; do
  work=$build/fuzz-corpus/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$work" "$artifacts"
  # The grown corpus goes into the work folder; the committed seeds are only read.
  "$build/tests/fuzz/fuzz_$t" "$work" "$root/tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -seed="$seed" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

echo "=== fuzzing ${targets[*]} for ${seconds} s each (in parallel)"
printf '%-18s %10s %8s %8s %8s %s\n' target execs exec/s cov ft result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=$build/fuzz-$t.log
  wait "${pids[$i]}"
  rc=$?
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc, see $log)"
    status=1
  fi
  printf '%-18s %10s %8s %8s %8s %s\n' "$t" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "$result"
  if [ "$rc" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" | head -n 20
  fi
done
exit $status
