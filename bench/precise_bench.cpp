// The precise method per hop (observation of the newest samples and one tracker step) at the
// rate given (44100: a 2048-point block; 48000: 4096 points), with BM_PitchEstimate's estimate
// of the default method timed right after it on the same ring at the same rate: ratio =
// precise time / default time; hop_fraction = time per hop / the 10-ms hop; best_ratio the same
// for the quickest single calls.
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/pitch_estimator.h"
#include "engine/precise_hop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

void fill_ring_with_voice(double rate) {
    double phase = 0;
    for (uint32_t i = 0; i < analysis.fft_size; ++i) {
        phase += 2 * M_PI * 220.0 * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * i / rate)) / rate;
        const double v =
            0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
        analysis.ring[i] = static_cast<int16_t>(std::lround(14000 * v));
    }
    analysis.ring_pos = 0;
}

void BM_PreciseEstimate(benchmark::State& state) {
    const auto rate = static_cast<int32_t>(state.range(0));
    analysis_setup(rate);
    fill_ring_with_voice(rate);
    PreciseFrame frame;
    double hz = 0;
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        precise_observe_ring(analysis.estimator_work.precise, frame);
        precise_track(analysis.precise_tracker, frame, hz);
        benchmark::DoNotOptimize(hz);
    }
    const double per_hop = bench_anchor::seconds_since(start) / double(state.iterations());
    const double anchor = bench_anchor::time_per_call(state.iterations(), [] {
        analysis.hop_index.store(0);
        pitch_estimate();
        benchmark::DoNotOptimize(analysis.pitch_history[0]);
    });
    state.counters["us_per_hop"] = per_hop * 1e6;
    state.counters["default_us"] = anchor * 1e6;
    state.counters["ratio"] = per_hop / anchor;
    state.counters["hop_fraction"] = per_hop / 0.010;
    // The quickest of many single calls of each, alternately: steadier than the means on a
    // shared machine.
    double best = 1e9, default_best = 1e9;
    for (int call = 0; call < 2000; ++call) {
        best = std::min(best, bench_anchor::time_per_call(1, [&] {
                            precise_observe_ring(analysis.estimator_work.precise, frame);
                            precise_track(analysis.precise_tracker, frame, hz);
                        }));
        default_best = std::min(default_best, bench_anchor::time_per_call(1, [] {
                                    analysis.hop_index.store(0);
                                    pitch_estimate();
                                }));
    }
    state.counters["best_us"] = best * 1e6;
    state.counters["default_best_us"] = default_best * 1e6;
    state.counters["best_ratio"] = best / default_best;
}

} // namespace

BENCHMARK(BM_PreciseEstimate)->Arg(44100)->Arg(48000);
