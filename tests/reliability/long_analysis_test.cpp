// Eleven minutes of capture packets through the analysis, past the 600 s that the histories
// hold: the histories wrap so that every slot holds its newest hop, the tempo analysis reads
// the newest history_len hops, the recording keeps every sample and grows in 1 MiB steps, and
// resident memory grows only with the recording.
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

using test_support::rss_kib;
using test_support::RSS_MEANINGFUL;

namespace {

constexpr int32_t RATE = 44100;
constexpr uint32_t HOP = 441;
constexpr uint32_t HOPS = 66000;         // 11 minutes
constexpr uint32_t BEAT_HOPS = 60;       // 100 BPM
constexpr uint32_t FIRST_CLICK_HOP = 30; // beats at 300 ms + k * 600 ms

// One stereo packet of one hop: a 440 Hz burst on every beat, louder each minute (so a slot
// that holds the wrong lap of the history shows), silence between.
void make_packet(uint32_t hop, std::vector<int16_t>& frames) {
    frames.assign(size_t(HOP) * 2, 0);
    if (hop < FIRST_CLICK_HOP || (hop - FIRST_CLICK_HOP) % BEAT_HOPS != 0) return;
    const double amplitude = 3000.0 + 1000.0 * (hop / 6000);
    for (uint32_t k = 0; k < HOP; ++k) {
        const auto v = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * 440.0 * k / RATE)));
        frames[2 * k] = v;
        frames[2 * k + 1] = v;
    }
}

uint16_t level_of(const std::vector<int16_t>& frames) {
    int32_t hi = 0, lo = 0;
    for (size_t k = 0; k < frames.size(); k += 2) {
        const int16_t s = mono_sample(frames[k], frames[k + 1]);
        hi = std::max<int32_t>(hi, s);
        lo = std::min<int32_t>(lo, s);
    }
    return static_cast<uint16_t>(hi - lo);
}

TEST(LongAnalysis, ElevenMinutesWrapTheHistoriesAndKeepTheWholeRecording) {
    AnalysisState& a = analysis;
    analysis_setup(RATE);
    ASSERT_EQ(a.history_len, 60000u);
    a.hop_index.store(0);
    a.hop_fill = 0;
    a.ring_pos = 0;
    a.recorded_len.store(0);
    a.vol_threshold.store(7000);
    a.recording_enabled.store(true);
    analysis_open_recording();
    ASSERT_NE(a.recording, nullptr);
    const uint32_t capacity_before = a.recording_capacity.load();
    const long rss_before = rss_kib();

    std::vector<uint16_t> expected(HOPS);
    std::vector<int16_t> frames, first_packet_mono;
    HopRange range;
    for (uint32_t h = 0; h < HOPS; ++h) {
        make_packet(h, frames);
        expected[h] = level_of(frames);
        analysis_reserve_recording(HOP);
        analysis_feed_packet(range, frames.data(), HOP, false);
    }
    const long rss_after = rss_kib();

    EXPECT_EQ(a.hop_index.load(), HOPS);
    // Every slot holds its newest hop: hops 60000.. in slots 0.., hops 6000..59999 in place.
    uint32_t wrong = 0;
    for (uint32_t h = HOPS - a.history_len; h < HOPS; ++h) {
        const uint32_t slot = h % a.history_len;
        if (a.volume_history[slot] != expected[h]) ++wrong;
        const double hz = a.pitch_history[slot];
        if (expected[h] < 7000 ? hz != 0.0 : hz == 0.0) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "history slots not holding their newest hop";

    // The recording: every sample, in 1 MiB steps, no step more than needed.
    const uint32_t samples = HOPS * HOP;
    EXPECT_EQ(a.recorded_len.load(), samples);
    const uint32_t capacity = a.recording_capacity.load();
    EXPECT_EQ(capacity % RECORDING_STEP, 0u);
    EXPECT_GT(capacity / 2, samples);
    EXPECT_LE(capacity, 2 * (samples + HOP) + RECORDING_STEP);
    for (uint32_t h : {0u, FIRST_CLICK_HOP, HOPS - BEAT_HOPS + FIRST_CLICK_HOP - 60, HOPS - 1}) {
        make_packet(h, frames);
        for (uint32_t k = 0; k < HOP; ++k)
            ASSERT_EQ(a.recording[h * HOP + k], mono_sample(frames[2 * k], frames[2 * k + 1]))
                << "hop " << h << " sample " << k;
    }

    // Memory: the recording's growth and little else (the histories are made at set-up).
    ASSERT_GT(rss_before, 0);
    const long growth_kib = static_cast<long>(capacity - capacity_before) / 1024;
    std::printf("rss %ld -> %ld KiB, recording capacity +%ld KiB\n", rss_before, rss_after,
                growth_kib);
    if (RSS_MEANINGFUL) {
        EXPECT_LT(rss_after - rss_before, growth_kib + 16 * 1024);
    }

    // Tempo over the newest 60000 hops: 100 BPM with the beat at 300 ms (offset -300 ms).
    TempoResult r;
    tempo_compute(r);
    EXPECT_EQ(r.start_hop, HOPS - a.history_len);
    EXPECT_EQ(r.onset.size(), a.history_len);
    ASSERT_GE(r.candidates[0], 0);
    EXPECT_EQ(r.candidates[0] + TEMPO_MIN_BPM, 100);
    EXPECT_NEAR(tempo_offset_ms(r, r.candidates[0]), -300, 10);
    a.recording_enabled.store(false);
}

} // namespace
