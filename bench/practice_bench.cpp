// The practice playback's cost per 10-ms block (441 frames at 44100 Hz, mono recording, a
// 4-bar loop): mix_block + finish_block at 70% speed transposed by +3 semitones, with the finer
// (R3) and the faster (R2) engine, and at 100% with the loop alone. Anchor: the plain playback of
// the same recording in the same blocks, timed right after in the same run; ratio = practice time
// / plain time, core_fraction = time per block / 10 ms. BM_PracticeStart: what a start adds
// before its first block is handed over (the stretcher made and primed, the first block mixed).
#include "audio/mixer.h"
#include "audio/practice_playback.h"
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t BLOCK = 441;
constexpr int32_t RATE = 44100;

void prepare_recording() {
    analysis_setup(RATE);
    analysis_open_recording();
    const uint32_t len = RATE * 20;
    analysis.recorded_len = 0;
    while (analysis.recording_capacity / 2 <= len)
        analysis_reserve_recording(len);
    // A sung-like tone with vibrato and a beat of level: what the stretcher meets in practice.
    double phase = 0;
    for (uint32_t k = 0; k < len; ++k) {
        const double t = double(k) / RATE;
        phase += 2 * M_PI * 220 * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t)) / RATE;
        const double env = 0.6 + 0.4 * std::cos(2 * M_PI * 2 * t);
        analysis.recording[k] = int16_t(9000 * env * (std::sin(phase) + 0.4 * std::sin(2 * phase)));
    }
    analysis.recorded_len = len;
    render_rate = RATE;
    settings.metronome = false;
    mixer_playback_redraw = nullptr;
    mixer_end_of_playback = nullptr;
    graph_view.width = 800;
}

// Seconds per block of mixing and finishing iterations blocks.
double time_blocks(int64_t iterations, uint32_t wrap_at) {
    std::vector<int16_t> block(2 * BLOCK);
    const auto start = bench_anchor::Clock::now();
    for (int64_t i = 0; i < iterations; ++i) {
        benchmark::DoNotOptimize(mix_block(block.data(), BLOCK));
        finish_block(BLOCK);
        if (analysis.play_pos >= wrap_at) analysis.play_pos = 0;
        benchmark::ClobberMemory();
    }
    return bench_anchor::seconds_since(start) / double(iterations);
}

void start_practice(const StretchParams& params) {
    practice_request = PracticeRequest{};
    practice_request.loop = true;
    practice_request.loop_begin = RATE;
    practice_request.loop_end = RATE + 4 * 2 * RATE; // 4 bars at 120 BPM
    practice_request.stretch = params;
    practice_playback_begin(analysis.recording, analysis.recorded_len, 0, RATE);
    analysis.playing = true;
}

void practice_benchmark(benchmark::State& state, const StretchParams& params) {
    prepare_recording();
    start_practice(params);
    std::vector<int16_t> block(2 * BLOCK);
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mix_block(block.data(), BLOCK));
        finish_block(BLOCK);
        benchmark::ClobberMemory();
    }
    const double ours = bench_anchor::seconds_since(start) / double(state.iterations());
    practice_playback_end();
    analysis.play_pos = 0;
    const double anchor = time_blocks(state.iterations(), analysis.recorded_len - 4 * BLOCK);
    analysis.playing = false;
    state.counters["us_per_block"] = ours * 1e6;
    state.counters["ratio"] = ours / anchor;
    state.counters["core_fraction"] = ours / (double(BLOCK) / RATE);
    state.counters["anchor_core_fraction"] = anchor / (double(BLOCK) / RATE);
}

void BM_PracticePlayback_70_Up3_Finer(benchmark::State& state) {
    practice_benchmark(state, {0.7, 3.0, StretchEngine::finer});
}
void BM_PracticePlayback_70_Up3_Faster(benchmark::State& state) {
    practice_benchmark(state, {0.7, 3.0, StretchEngine::faster});
}
void BM_PracticePlayback_LoopOnly(benchmark::State& state) {
    practice_benchmark(state, {1.0, 0.0, StretchEngine::finer});
}

void BM_PracticeStart(benchmark::State& state) {
    prepare_recording();
    std::vector<int16_t> block(2 * BLOCK);
    for (auto _ : state) {
        start_practice({0.7, 3.0, StretchEngine::finer});
        benchmark::DoNotOptimize(mix_block(block.data(), BLOCK));
        practice_playback_end();
    }
    analysis.playing = false;
}

} // namespace

BENCHMARK(BM_PracticePlayback_70_Up3_Finer)->MinTime(3.0);
BENCHMARK(BM_PracticePlayback_70_Up3_Faster)->MinTime(3.0);
BENCHMARK(BM_PracticePlayback_LoopOnly);
BENCHMARK(BM_PracticeStart)->Unit(benchmark::kMillisecond);
