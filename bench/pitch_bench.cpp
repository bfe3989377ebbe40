// The pitch estimate at 44100 Hz (two 8192-point transforms and the lag vote) and the offline
// pass over ten minutes of a sung-like glide. hop_fraction = time per estimate / the 10-ms hop;
// x_realtime = seconds of audio analysed per second of wall time. BM_OfflinePass is the pass as
// the program runs it (all cores, at most 8); BM_OfflinePass_Threads/T runs the hop-parallel
// pass on T threads, with ratio = its time / the sample-by-sample reference pass timed once
// right after it in the same run.
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_estimator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A voice-like glide 150..600 Hz with vibrato and three harmonics, at 44100 Hz.
void make_glide(int16_t* out, uint32_t n) {
    double phase = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        const double hz = 150.0 * std::pow(4.0, 0.5 - 0.5 * std::cos(2 * M_PI * t / 20.0)) *
                          (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
        phase += 2 * M_PI * hz / 44100.0;
        const double v =
            0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
        out[i] = static_cast<int16_t>(std::lround(14000 * v));
    }
}

void BM_PitchEstimate(benchmark::State& state) {
    analysis_setup(44100);
    make_glide(analysis.ring.data(), analysis.fft_size);
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        analysis.hop_index.store(0);
        pitch_estimate();
        benchmark::DoNotOptimize(analysis.pitch_history[0]);
    }
    const double per_call = bench_anchor::seconds_since(start) / double(state.iterations());
    state.counters["us_per_estimate"] = per_call * 1e6;
    state.counters["hop_fraction"] = per_call / 0.010;
    // The quickest of many single estimates, steadier than the mean on a shared machine.
    double best = 1e9;
    for (int call = 0; call < 2000; ++call)
        best = std::min(best, bench_anchor::time_per_call(1, [] {
                            analysis.hop_index.store(0);
                            pitch_estimate();
                        }));
    state.counters["best_us"] = best * 1e6;
}

// Ten minutes of the glide in the recording buffer, analysis set up for 44100 Hz.
uint32_t prepare_offline_input() {
    const uint32_t n = 44100u * 600u;
    analysis_setup(44100);
    analysis_open_recording();
    while (analysis.recording_capacity / 2 < n) {
        analysis.recorded_len = analysis.recording_capacity / 2 - 1;
        analysis_reserve_recording(1);
    }
    analysis.recorded_len = 0;
    make_glide(analysis.recording, n);
    analysis.vol_threshold = 7000;
    return n;
}

void BM_OfflinePass(benchmark::State& state) {
    const uint32_t n = prepare_offline_input();
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state)
        analysis_scan_recording(n);
    state.counters["x_realtime"] =
        600.0 * double(state.iterations()) / bench_anchor::seconds_since(start);
    state.counters["threads"] = offline_pass_default_threads();
}

void BM_OfflinePass_Threads(benchmark::State& state) {
    const uint32_t n = prepare_offline_input();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state)
        analysis_scan_recording_threads(n, threads);
    const double per_pass = bench_anchor::seconds_since(start) / double(state.iterations());
    const double reference =
        bench_anchor::time_per_call(1, [n] { analysis_scan_recording_sequential(n); });
    state.counters["x_realtime"] = 600.0 / per_pass;
    state.counters["reference_x_realtime"] = 600.0 / reference;
    state.counters["ratio"] = per_pass / reference;
}

} // namespace

BENCHMARK(BM_PitchEstimate);
BENCHMARK(BM_OfflinePass)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OfflinePass_Threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
