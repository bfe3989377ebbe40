// Note segmentation of ten minutes of hops (60000 at 44100 Hz: a sung-like track of notes with
// vibrato, glides and breaths), beside the anchor it runs with: the precise offline pass over one
// minute of a tone melody on every processor, scaled to ten minutes. Counters: ratio = our time /
// the anchor's (how much segmenting adds to analysing a file), hop_fraction = the time per hop
// over the 10-ms hop (its share of a core behind a capture), ms = our time per call.
#include "bench/anchor_timing.h"
#include "engine/analysis_state.h"
#include "engine/note_segmenter.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr uint32_t HOPS = 60000;

struct Hop {
    double hz;
    uint16_t level;
};

std::vector<Hop> sung_track() {
    std::mt19937 random(7);
    std::vector<Hop> hops;
    double midi = 62;
    while (hops.size() < HOPS) {
        const int length = 15 + int(random() % 60);
        const double next = midi + int(random() % 9) - 4;
        for (int i = 0; i < length; ++i) {
            const double glide = i < 4 ? (midi - next) * (4 - i) / 4.0 : 0;
            const double vibrato = 0.4 * std::sin(2 * M_PI * 5.5 * i * 0.01);
            hops.push_back({440 * std::pow(2, (next + glide + vibrato - 69) / 12), 20000});
        }
        midi = next;
        for (int i = 0, gap = int(random() % 8); i < gap; ++i)
            hops.push_back({std::nan(""), 300});
    }
    hops.resize(HOPS);
    return hops;
}

// The anchor: the precise pass over one minute of a melody of tones, times ten.
double precise_pass_seconds_per_ten_minutes() {
    analysis_reset(DECODE_RATE);
    analysis.pitch_method.store(PITCH_METHOD_PRECISE);
    const uint32_t n = 60 * DECODE_RATE;
    analysis_open_recording();
    while (analysis.recording_capacity.load() / 2 <= n) // a step a call
        analysis_reserve_recording(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double f = 220.0 * std::pow(2.0, ((i / 22050) % 12) / 12.0);
        analysis.recording[i] = int16_t(8000 * std::sin(2 * M_PI * f * i / DECODE_RATE));
    }
    analysis.recorded_len.store(n);
    const double seconds = bench_anchor::time_per_call(2, [&] {
        analysis_setup(DECODE_RATE);
        analysis_scan_recording_threads(n, 0);
    });
    analysis_reset(DECODE_RATE);
    return 10 * seconds;
}

void BM_NoteSegment_TenMinutes(benchmark::State& state) {
    const std::vector<Hop> track = sung_track();
    NoteList notes;
    const auto start = bench_anchor::Clock::now();
    for (auto _ : state) {
        NoteSegmenter s;
        note_segmenter_reset(s, 0.01, 0.005);
        notes.clear();
        for (const Hop& h : track)
            note_segmenter_push(s, h.hz, h.level, notes);
        note_segmenter_finish(s, notes);
        benchmark::DoNotOptimize(notes.data());
    }
    const double ours = bench_anchor::seconds_since(start) / double(state.iterations());
    const double anchor = precise_pass_seconds_per_ten_minutes();
    state.counters["ms"] = 1000 * ours;
    state.counters["ratio"] = ours / anchor;
    state.counters["hop_fraction"] = ours / HOPS / 0.01;
    state.counters["notes"] = double(notes.size());
}
BENCHMARK(BM_NoteSegment_TenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
