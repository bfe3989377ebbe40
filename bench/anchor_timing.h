#pragma once
// Side-by-side timing for the anchored figures: the benchmark's own loop is timed by wall clock,
// then the anchor runs the same number of times right after it, so both come from one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace bench_anchor {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mean seconds per call of fn over iterations calls (at least one).
template <class Fn> double time_per_call(int64_t iterations, Fn&& fn) {
    if (iterations < 1) iterations = 1;
    const Clock::time_point start = Clock::now();
    for (int64_t i = 0; i < iterations; ++i)
        fn();
    return seconds_since(start) / static_cast<double>(iterations);
}

} // namespace bench_anchor
