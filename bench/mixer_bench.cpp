// The mixer's cost per 10-ms block (441 frames at 44100 Hz): mix_block + finish_block during
// playback with a click sounding and during capture (click only), the playback redraw hook
// empty. Anchor: a plain copy of the same block's bytes (memcpy), timed right after in the same
// run; ratio = mixer time / copy time.
#include "audio/click_sound.h"
#include "audio/mixer.h"
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BLOCK = 441;

void prepare(bool playing) {
    analysis_setup(44100);
    analysis_open_recording();
    const uint32_t len = 44100 * 5;
    analysis.recorded_len = 0;
    while (analysis.recording_capacity / 2 <= len)
        analysis_reserve_recording(len);
    for (uint32_t k = 0; k < len; ++k)
        analysis.recording[k] = int16_t((k * 37) % 20000 - 10000);
    analysis.recorded_len = len;
    analysis.play_pos = 0;
    analysis.playing = playing;
    analysis.capturing = !playing;
    load_click_sound();
    render_rate = 44100;
    settings.metronome = true;
    settings.rhythm_bpm = 400; // a click sounds in most blocks
    settings.metronome_beat = 2;
    settings.metronome_style = 0;
    mixer_playback_redraw = nullptr;
    mixer_end_of_playback = nullptr;
    graph_view.width = 800;
}

void mix_benchmark(benchmark::State& state, bool playing) {
    prepare(playing);
    std::vector<int16_t> block(2 * BLOCK);
    const uint32_t wrap_at = analysis.recorded_len - 4 * BLOCK;
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mix_block(block.data(), BLOCK));
        finish_block(BLOCK);
        if (analysis.play_pos >= wrap_at) analysis.play_pos = 0;
        benchmark::ClobberMemory();
    }
    const double ours = bench_anchor::seconds_since(start) / double(state.iterations());

    std::vector<int16_t> source(block.size(), 3), copy(block.size());
    const double anchor = bench_anchor::time_per_call(state.iterations(), [&] {
        std::memcpy(copy.data(), source.data(), copy.size() * sizeof(int16_t));
        benchmark::ClobberMemory();
    });
    state.counters["us_per_block"] = ours * 1e6;
    state.counters["ratio"] = ours / anchor;
    state.counters["hop_fraction"] = ours / 0.010;
    analysis.playing = false;
    analysis.capturing = false;
    settings.metronome = false;
}

void BM_MixBlock_Playback(benchmark::State& state) {
    mix_benchmark(state, true);
}
void BM_MixBlock_CaptureClick(benchmark::State& state) {
    mix_benchmark(state, false);
}

} // namespace

BENCHMARK(BM_MixBlock_Playback);
BENCHMARK(BM_MixBlock_CaptureClick);
