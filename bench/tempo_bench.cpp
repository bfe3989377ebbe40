// tempo_compute over 60000 hops (10 minutes at 44100 Hz), against an anchor measured in the
// same run: the same 181 sums evaluated the straightforward way on one thread, with the window
// cosine taken inside the loop as the sums are defined. Counter ratio = ours / anchor;
// ms = our time per call (the target is 150 ms).
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr uint32_t HOPS = 60000;

void fill_history() {
    analysis_setup(44100);
    std::mt19937 random(5);
    for (uint32_t h = 0; h < HOPS; ++h)
        analysis.volume_history[h] =
            static_cast<uint16_t>((h % 50 < 3 ? 20000 : 500) + random() % 2000);
    analysis.hop_index.store(HOPS);
}

// The anchor: the definition evaluated directly, one bin after another on one thread.
void straightforward_sums(TempoResult& r) {
    const uint32_t count = analysis.hop_index.load();
    r.onset.assign(count, 0.0);
    r.onset[0] = analysis.volume_history[0];
    for (uint32_t i = 1; i < count; ++i) {
        const int32_t d = analysis.volume_history[i] - analysis.volume_history[i - 1];
        r.onset[i] = d > 0 ? d : 0;
    }
    const double hop_rate = double(analysis.sample_rate) / analysis.hop_size;
    for (int b = 0; b < TEMPO_BINS; ++b) {
        const double omega = ((b + 60) / 60.0) * 6.283185307179586;
        double c = 0, s = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const double w = 0.5 - 0.5 * std::cos(j * 6.283185307179586 / count);
            const double theta = omega * j / hop_rate;
            c += std::cos(theta) * r.onset[j] * w;
            s += std::sin(theta) * r.onset[j] * w;
        }
        r.re[b] = c / count;
        r.im[b] = -s / count;
        r.mag[b] = std::sqrt(r.re[b] * r.re[b] + r.im[b] * r.im[b]);
    }
    tempo_pick_candidates(r.mag, r.candidates);
}

// Arg: threads for the sums (0 = one per core).
void BM_TempoCompute(benchmark::State& state) {
    fill_history();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    TempoResult r;
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        tempo_compute(r, threads);
        benchmark::DoNotOptimize(r.mag);
    }
    const double ours = bench_anchor::seconds_since(start) / double(state.iterations());
    TempoResult anchor;
    const double theirs = bench_anchor::time_per_call(1, [&] {
        straightforward_sums(anchor);
        benchmark::DoNotOptimize(anchor.mag);
    });
    state.counters["ratio"] = ours / theirs;
    state.counters["ms"] = ours * 1e3;
    state.counters["anchor_ms"] = theirs * 1e3;
}
BENCHMARK(BM_TempoCompute)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
