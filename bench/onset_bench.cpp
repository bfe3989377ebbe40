// The onset detector per 10-ms hop (the hop's samples and one pitch value, as behind a capture)
// on a plucked melody with clicks, with the default method's pitch estimate of one hop timed right
// after it at the same rate: ratio = onset time / pitch-estimate time; core_share = time per hop
// / the 10-ms hop (the share of one core a capture's detector takes); x_realtime = its inverse,
// the speed of the detector over a file on one core.
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/onset_detector.h"
#include "engine/pitch_estimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<int16_t> plucked_melody(int32_t rate, double seconds) {
    std::vector<int16_t> s(size_t(rate * seconds));
    const size_t note = size_t(0.25 * rate);
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t k = i % note;
        const double f = 220.0 * std::pow(2.0, double((i / note) % 7) / 12.0);
        const double t = double(k) / rate;
        const double click = k < size_t(0.01 * rate) ? std::sin(2 * M_PI * 3000 * t) : 0.0;
        s[i] = int16_t(
            std::lround(9000 * std::exp(-t / 0.15) * std::sin(2 * M_PI * f * t) + 3000 * click));
    }
    return s;
}

void BM_OnsetDetectorHop(benchmark::State& state) {
    const auto rate = static_cast<int32_t>(state.range(0));
    analysis_setup(rate);
    const uint32_t hop = uint32_t(rate / 100);
    const std::vector<int16_t> take = plucked_melody(rate, 10.0);
    const uint32_t hops = uint32_t(take.size() / hop);
    OnsetDetector d;
    onset_detector_reset(d, rate, 0.01, 0.005);
    OnsetList out;
    uint32_t h = 0;
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        onset_detector_push_samples(d, take.data() + size_t(h) * hop, hop, out);
        onset_detector_push_pitch(d, 220.0, out);
        if (++h == hops) {
            h = 0;
            out.clear();
        }
    }
    const double per_hop = bench_anchor::seconds_since(start) / double(state.iterations());
    for (uint32_t i = 0; i < analysis.fft_size; ++i)
        analysis.ring[i] = take[i];
    const double anchor = bench_anchor::time_per_call(state.iterations(), [] {
        analysis.hop_index.store(0);
        pitch_estimate();
        benchmark::DoNotOptimize(analysis.pitch_history[0]);
    });
    state.counters["us_per_hop"] = per_hop * 1e6;
    state.counters["default_us"] = anchor * 1e6;
    state.counters["ratio"] = per_hop / anchor;
    state.counters["core_share"] = per_hop / 0.010;
    state.counters["x_realtime"] = 0.010 / per_hop;
}

} // namespace

BENCHMARK(BM_OnsetDetectorHop)->Arg(44100)->Arg(48000);
