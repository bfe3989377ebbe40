// The hop-parallel offline pass against the sample-by-sample reference: the same histories to
// the bit (NaN included), hop_index, hop_fill, ring, ring_pos and recorded_len, for voiced,
// noisy and silent input, files shorter than the ring, partial last hops, more hops than the
// history holds and a length past the recording buffer, on 1, 2, 3 and 8 threads and the
// default pass, with both pitch methods, the fixed threshold and the automatic gate, and the live
// loop over the same samples; the streamed
// pass hands over every hop, in order, with the reference's values.
#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Snapshot {
    std::vector<uint64_t> pitch_bits;
    std::vector<uint16_t> volume;
    std::vector<int16_t> ring;
    uint32_t ring_pos, hop_index, recorded_len;
    int32_t hop_fill;
};

Snapshot take_snapshot() {
    const AnalysisState& a = analysis;
    Snapshot s;
    s.pitch_bits.resize(a.history_len);
    std::memcpy(s.pitch_bits.data(), a.pitch_history.data(), a.history_len * sizeof(double));
    s.volume = a.volume_history;
    s.ring = a.ring;
    s.ring_pos = a.ring_pos;
    s.hop_index = a.hop_index.load();
    s.recorded_len = a.recorded_len.load();
    s.hop_fill = a.hop_fill;
    return s;
}

template <class T> long first_difference(const std::vector<T>& x, const std::vector<T>& y) {
    if (x.size() != y.size()) return -2;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) return static_cast<long>(i);
    return -1;
}

void expect_same_state(const Snapshot& got, const Snapshot& want) {
    EXPECT_EQ(first_difference(got.pitch_bits, want.pitch_bits), -1) << "pitch history slot";
    EXPECT_EQ(first_difference(got.volume, want.volume), -1) << "volume history slot";
    EXPECT_EQ(first_difference(got.ring, want.ring), -1) << "ring element";
    EXPECT_EQ(got.ring_pos, want.ring_pos);
    EXPECT_EQ(got.hop_index, want.hop_index);
    EXPECT_EQ(got.hop_fill, want.hop_fill);
    EXPECT_EQ(got.recorded_len, want.recorded_len);
}

// Signals written into the recording, sample k at the analysis rate.
enum class Signal { Glide, NoisyGlide, Noise, Silence, Bursts };

void write_signal(Signal kind, int16_t* out, uint32_t n, int32_t rate) {
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    double phase = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const double t = double(k) / rate;
        switch (kind) {
        case Signal::Glide: { // 150..600 Hz and back with vibrato and two harmonics
            const double hz = 150.0 * std::pow(4.0, 0.5 - 0.5 * std::cos(2 * M_PI * t / 3.0)) *
                              (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
            phase += 2 * M_PI * hz / rate;
            out[k] = static_cast<int16_t>(
                std::lround(14000 * (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase) +
                                     0.1 * std::sin(3 * phase))));
            break;
        }
        case Signal::NoisyGlide: // the glide in noise: votes that shift with every sample
            phase += 2 * M_PI * (220 + 200 * t) / rate;
            out[k] = static_cast<int16_t>(std::lround(9000 * std::sin(phase)) + noise(gen) / 5);
            break;
        case Signal::Noise:
            out[k] = static_cast<int16_t>(noise(gen));
            break;
        case Signal::Silence:
            out[k] = 0;
            break;
        case Signal::Bursts: { // a 330 Hz tone for 60 ms of every 700 ms, quiet hum otherwise
            const bool loud = std::fmod(t, 0.7) < 0.06;
            out[k] = static_cast<int16_t>(
                std::lround((loud ? 15000 : 400) * std::sin(2 * M_PI * 330 * t)));
            break;
        }
        }
    }
}

struct Case {
    const char* name;
    int32_t rate;
    uint32_t n;       // samples asked for
    uint32_t written; // samples of the signal in the recording
    Signal signal;
    int32_t threshold;
    uint32_t ring_pos;    // where the earlier ring content starts
    uint32_t min_pitched; // hops of the reference with a pitch > 0, to show the case estimates
};

class OfflinePass : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        const Case& c = GetParam();
        analysis_reset(c.rate);
        analysis_open_recording();
        ASSERT_NE(analysis.recording, nullptr);
        while (analysis.recording_capacity / 2 < c.written) {
            analysis.recorded_len = analysis.recording_capacity / 2 - 1;
            analysis_reserve_recording(1);
        }
        analysis.recorded_len = 0;
        write_signal(c.signal, analysis.recording, c.written, c.rate);
        analysis.vol_threshold = c.threshold;
        // Earlier content, which the file's first windows still hold: a 300 Hz tone in noise.
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> noise(-6000, 6000);
        for (uint32_t i = 0; i < analysis.fft_size; ++i)
            analysis.ring[i] = static_cast<int16_t>(
                std::lround(9000 * std::sin(2 * M_PI * 300 * double(i) / c.rate)) + noise(gen));
        initial_ring = analysis.ring;
    }
    void TearDown() override {
        std::free(analysis.recording);
        analysis.recording = nullptr;
        analysis.recording_capacity = RECORDING_STEP;
        analysis.recorded_len = 0;
    }
    // The state before a pass: the earlier ring, stale counters, histories full of markers.
    void restore() {
        analysis.ring = initial_ring;
        analysis.ring_pos = GetParam().ring_pos;
        analysis.hop_index = 77;
        analysis.hop_fill = 13;
        std::fill(analysis.pitch_history.begin(), analysis.pitch_history.end(), -1.25);
        std::fill(analysis.volume_history.begin(), analysis.volume_history.end(), 0xBEEF);
    }
    std::vector<int16_t> initial_ring;
};

// The live loop over recording[0 .. n): packets of 441 stereo frames (right channel 0), from
// the state restore() leaves, the timeline at hop 0.
void feed_live(uint32_t n) {
    analysis.hop_index = 0;
    analysis.hop_fill = 0;
    precise_restart();
    analysis_gate_restart();
    HopRange range;
    std::vector<int16_t> frames;
    for (uint32_t k = 0; k < n; k += 441) {
        const uint32_t count = std::min(441u, n - k);
        frames.assign(2 * count, 0);
        for (uint32_t i = 0; i < count; ++i)
            frames[2 * i] = analysis.recording[k + i];
        analysis_feed_packet(range, frames.data(), count, false);
    }
}

TEST_P(OfflinePass, ThreadedPassAndLiveLoopEqualTheSampleBySamplePass) {
    const Case& c = GetParam();
    for (int32_t run = 0; run < 4; ++run) {
        const int32_t method = run % 2 ? PITCH_METHOD_PRECISE : PITCH_METHOD_DEFAULT;
        const int32_t mode = run / 2 ? THRESHOLD_AUTO : THRESHOLD_FIXED;
        SCOPED_TRACE(std::string(method == PITCH_METHOD_PRECISE ? "precise" : "default") +
                     (mode == THRESHOLD_AUTO ? ", automatic gate" : ""));
        analysis.pitch_method = method;
        analysis.threshold_mode = mode;
        restore();
        analysis_scan_recording_sequential(c.n);
        const Snapshot reference = take_snapshot();

        uint32_t pitched = 0, nan = 0;
        for (uint32_t h = 0; h < std::min(reference.hop_index, analysis.history_len); ++h) {
            const double p = analysis.pitch_history[h];
            pitched += p > 0;
            nan += std::isnan(p);
        }
        EXPECT_GE(pitched, c.min_pitched);
        if (c.signal == Signal::Silence || c.signal == Signal::Noise) {
            EXPECT_GT(nan, 0u);
        }

        for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads == 0 ? std::string("default pass") : std::to_string(threads));
            restore();
            if (threads == 0)
                analysis_scan_recording(c.n);
            else
                analysis_scan_recording_threads(c.n, threads);
            expect_same_state(take_snapshot(), reference);
        }
        restore();
        uint32_t next = 0;
        analysis_scan_recording_streamed(c.n, 3, [&](uint32_t first, uint32_t end) {
            EXPECT_EQ(first, next);
            next = end;
        });
        expect_same_state(take_snapshot(), reference);

        if (c.n != c.written) continue; // the live loop has no recording length to stop at
        SCOPED_TRACE("live loop");
        restore();
        feed_live(c.n);
        const Snapshot live = take_snapshot();
        EXPECT_EQ(first_difference(live.pitch_bits, reference.pitch_bits), -1) << "pitch slot";
        EXPECT_EQ(first_difference(live.volume, reference.volume), -1) << "volume slot";
        EXPECT_EQ(first_difference(live.ring, reference.ring), -1) << "ring element";
        EXPECT_EQ(live.ring_pos, reference.ring_pos);
        EXPECT_EQ(live.hop_index, reference.hop_index);
        EXPECT_EQ(live.hop_fill, reference.hop_fill);
    }
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    analysis.threshold_mode = THRESHOLD_FIXED;
}

// Every hop's level and pitch bits as the sample-by-sample pass ends it, past the history too.
struct HopValues {
    std::vector<uint16_t> level;
    std::vector<uint64_t> pitch_bits;
};

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

HopValues values_as_hops_end(uint32_t n) {
    AnalysisState& a = analysis;
    n = std::min(n, analysis.recording_capacity.load() / 2);
    a.hop_index = 0;
    a.hop_fill = 0;
    HopRange range;
    HopValues v;
    for (uint32_t k = 0; k < n; ++k) {
        const bool ends_hop = a.hop_fill + 1 == a.hop_size;
        analysis_push_sample(range, a.recording[k], false);
        if (!ends_hop) continue;
        const uint32_t slot = (a.hop_index - 1) % a.history_len;
        v.level.push_back(a.volume_history[slot]);
        v.pitch_bits.push_back(bits_of(a.pitch_history[slot]));
    }
    return v;
}

TEST_P(OfflinePass, StreamedPassHandsOverEveryHopInOrder) {
    const Case& c = GetParam();
    restore();
    analysis_scan_recording_sequential(c.n);
    const Snapshot reference = take_snapshot();
    restore();
    const HopValues want = values_as_hops_end(c.n);

    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        restore();
        HopValues got;
        uint32_t next = 0, calls = 0;
        analysis_scan_recording_streamed(c.n, threads, [&](uint32_t first, uint32_t end) {
            ++calls;
            EXPECT_EQ(first, next);
            EXPECT_LT(first, end);
            EXPECT_EQ(analysis.hop_index.load(), end);
            for (uint32_t h = first; h < end; ++h) {
                const uint32_t slot = h % analysis.history_len;
                got.level.push_back(analysis.volume_history[slot]);
                got.pitch_bits.push_back(bits_of(analysis.pitch_history[slot]));
            }
            next = end;
        });
        EXPECT_EQ(first_difference(got.level, want.level), -1) << "level of hop";
        EXPECT_EQ(first_difference(got.pitch_bits, want.pitch_bits), -1) << "pitch of hop";
        // One thread hands over each block of 64 hops as it ends; workers can run at most
        // the history's length ahead, so a longer pass is handed over in several blocks.
        const uint32_t hops = uint32_t(want.level.size());
        if (threads == 1) {
            EXPECT_EQ(calls, (hops + 63) / 64);
        }
        if (hops > analysis.history_len) {
            EXPECT_GT(calls, 1u);
        }
        expect_same_state(take_snapshot(), reference);
    }
}

constexpr uint32_t ALL = std::numeric_limits<uint32_t>::max();

// At 8000 Hz a hop is 80 samples and the history 60000 hops.
constexpr uint32_t PAST_HISTORY = (60000 + 1234) * 80 + 17;

INSTANTIATE_TEST_SUITE_P(
    Inputs, OfflinePass,
    ::testing::Values(
        Case{"glide", 44100, 3 * 44100 + 123, 3 * 44100 + 123, Signal::Glide, 7000, 6000, 250},
        // At 48000 Hz the precise method sums its longest lags directly beside the FFT.
        Case{"glide_at_48000", 48000, 2 * 48000 + 59, 2 * 48000 + 59, Signal::Glide, 7000, 4000,
             150},
        Case{"noise", 16000, 40000, 40000, Signal::Noise, 7000, 0, 0},
        Case{"silence_every_hop_estimated", 16000, 33000, 33000, Signal::Silence, 0, 77, 0},
        Case{"noisy_glide", 22050, 2 * 22050 + 301, 2 * 22050 + 301, Signal::NoisyGlide, 7000, 1500,
             100},
        Case{"shorter_than_the_ring", 44100, 3000, 3000, Signal::NoisyGlide, 0, 5000, 1},
        Case{"shorter_than_a_hop", 44100, 300, 300, Signal::Glide, 0, 8000, 0},
        Case{"empty", 44100, 0, 0, Signal::Glide, 0, 123, 0},
        Case{"more_hops_than_the_history", 8000, PAST_HISTORY, PAST_HISTORY, Signal::Bursts, 7000,
             1000, 3000},
        Case{"length_past_the_buffer", 8000, ALL, RECORDING_STEP / 2, Signal::Bursts, 7000, 3,
             300}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(OfflinePassThreads, DefaultCountIsBetweenOneAndEight) {
    const unsigned t = offline_pass_default_threads();
    EXPECT_GE(t, 1u);
    EXPECT_LE(t, 8u);
}

} // namespace
