// Onset detection: synthetic signals with known onsets through the offline pass, the same bits
// from a capture's packets and from the pass on several threads, and offsets against a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/rhythm_grid.h"
#include "engine/rhythm_stats.h"
#include "engine/take_onsets.h"

namespace {

constexpr int32_t RATE = DECODE_RATE;

double hz_of(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// A signal built piece by piece; truth holds the onsets put in.
struct Signal {
    std::vector<double> s = std::vector<double>(size_t(2.5 * RATE), 0.0);
    std::vector<double> truth;
    size_t at(double t) const { return size_t(std::llround(t * RATE)); }
    Signal& click(double t, double amp) {
        for (size_t i = 0; i < size_t(0.03 * RATE); ++i)
            s[at(t) + i] += amp * std::sin(2 * M_PI * 2000.0 * i / RATE) * std::exp(-i / 200.0);
        truth.push_back(t);
        return *this;
    }
    Signal& pluck(double t, double midi, double amp) {
        const double f = hz_of(midi);
        for (size_t i = 0; i < size_t(0.6 * RATE) && at(t) + i < s.size(); ++i)
            for (int h = 1; h <= 6; ++h)
                s[at(t) + i] += amp / h * std::sin(2 * M_PI * h * f * i / RATE) *
                                std::exp(-double(i) * h / (0.25 * RATE));
        truth.push_back(t);
        return *this;
    }
    Signal& burst(double t, double amp, uint32_t seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, amp);
        for (size_t i = 0; i < size_t(0.08 * RATE); ++i)
            s[at(t) + i] += g(rng) * std::exp(-i / (0.02 * RATE));
        truth.push_back(t);
        return *this;
    }
    // A sung-like tone: harmonics with a 20 ms fade-in and out, pitch following midi_at(t), the
    // level times gain_at(t).
    template <typename Midi, typename Gain>
    Signal& tone(double from, double to, Midi midi_at, Gain gain_at, double amp) {
        double phase = 0;
        for (size_t i = at(from); i < at(to); ++i) {
            const double t = double(i) / RATE;
            phase += 2 * M_PI * hz_of(midi_at(t)) / RATE;
            const double fade = std::min({1.0, (t - from) / 0.02, (to - t) / 0.02});
            double v = 0;
            for (int h = 1; h <= 5; ++h)
                v += std::sin(h * phase) / h;
            s[i] += amp * fade * gain_at(t) * v;
        }
        truth.push_back(from);
        return *this;
    }
    std::vector<int16_t> samples() const {
        std::vector<int16_t> out(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            out[i] = int16_t(std::lround(std::clamp(s[i], -32768.0, 32767.0)));
        return out;
    }
};

void load_recording(const std::vector<int16_t>& samples) {
    analysis_reset(RATE);
    analysis_open_recording();
    analysis_reserve_recording(uint32_t(samples.size()));
    std::copy(samples.begin(), samples.end(), analysis.recording);
    analysis.recorded_len.store(uint32_t(samples.size()));
}

OnsetList onsets_of(const std::vector<int16_t>& samples, int32_t method, unsigned threads) {
    load_recording(samples);
    analysis.pitch_method.store(method);
    analysis.vol_threshold.store(0);
    return take_onsets_of_recording(uint32_t(samples.size()), threads);
}

auto constant(double v) {
    return [v](double) { return v; };
}

TEST(OnsetDetector, SyntheticSignals) {
    struct Row {
        const char* name;
        Signal signal;
        double tolerance_s; // how close each onset lies to its truth
        OnsetKind last_kind;
    };
    // Legato: the pitch glides from A3 to E4 in 60 ms at a steady level; the onset of the
    // new note is the pitch track's, near the glide.
    auto glide = [](double t) {
        return t < 0.9 ? 57.0 : t < 0.96 ? 57 + 7 * (t - 0.9) / 0.06 : 64.0;
    };
    // Re-articulation: the level falls 26 dB in 10 ms, stays down 40 ms and comes back on the
    // same pitch.
    auto dip = [](double t) {
        const double down = std::clamp(std::min(t - 0.94, 1.0 - t) / 0.01, 0.0, 1.0);
        return 1.0 - 0.95 * down;
    };
    std::vector<Row> rows;
    rows.push_back(
        {"clicks",
         Signal().click(0.30, 12000).click(0.7731, 800).click(1.2502, 20000).click(1.5, 3000),
         0.0015, OnsetKind::attack});
    rows.push_back(
        {"plucked", Signal().pluck(0.25, 52, 9000).pluck(1.1, 59, 6000), 0.004, OnsetKind::attack});
    rows.push_back({"noise bursts",
                    Signal().burst(0.4, 5000, 1).burst(0.9, 1500, 2).burst(1.7, 8000, 3), 0.003,
                    OnsetKind::attack});
    Signal legato;
    legato.tone(0.3, 1.8, glide, constant(1.0), 8000);
    legato.truth.push_back(0.93);
    rows.push_back({"legato glide", legato, 0.04, OnsetKind::pitch_change});
    Signal again;
    again.tone(0.3, 1.8, constant(62.0), dip, 8000);
    again.truth.push_back(1.0);
    rows.push_back({"re-articulated", again, 0.02, OnsetKind::attack});
    Signal vibrato;
    vibrato.tone(
        0.3, 2.0, [](double t) { return 60 + 0.5 * std::sin(2 * M_PI * 5.5 * t); }, constant(1.0),
        8000);
    rows.push_back({"vibrato, one note", vibrato, 0.02, OnsetKind::attack});
    rows.push_back({"silence", Signal(), 0, OnsetKind::attack});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OnsetList got = onsets_of(row.signal.samples(), PITCH_METHOD_PRECISE, 1);
        ASSERT_EQ(got.size(), row.signal.truth.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].time_s, row.signal.truth[i], row.tolerance_s) << i;
            EXPECT_GT(got[i].strength, 0.0f) << i;
        }
        if (!got.empty()) EXPECT_EQ(int(got.back().kind), int(row.last_kind));
    }
}

// A mixed take: clicks, plucks and a legato step, with noise under them.
std::vector<int16_t> mixed_take() {
    Signal sig;
    sig.s.resize(size_t(6.5 * RATE));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (double& v : sig.s)
        v = noise(rng);
    for (int k = 0; k < 8; ++k)
        sig.click(0.2 + 0.31 * k, 4000 + 1000 * k);
    sig.pluck(2.9, 50, 7000).pluck(3.35, 55, 7000);
    sig.tone(
        4.0, 6.2, [](double t) { return t < 5.0 ? 60.0 : 63.0; }, constant(1.0), 6000);
    return sig.samples();
}

void expect_same(const OnsetList& a, const OnsetList& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].time_s, b[i].time_s) << i;
        EXPECT_EQ(a[i].strength, b[i].strength) << i;
        EXPECT_EQ(int(a[i].kind), int(b[i].kind)) << i;
    }
}

TEST(OnsetDetector, CaptureAndPassesGiveTheSameBits) {
    const std::vector<int16_t> take = mixed_take();
    for (int32_t method : {PITCH_METHOD_PRECISE, PITCH_METHOD_DEFAULT}) {
        SCOPED_TRACE(method);
        const OnsetList sequential = onsets_of(take, method, 1);
        const OnsetList threaded = onsets_of(take, method, 4);
        EXPECT_GE(sequential.size(), 11u);
        expect_same(sequential, threaded);

        // The capture: packets of an odd size as stereo frames (s, 0), as the device gives them.
        analysis_reset(RATE);
        analysis.pitch_method.store(method);
        analysis.vol_threshold.store(0);
        HopRange range;
        std::vector<int16_t> frames;
        for (size_t i = 0; i < take.size(); i += 333) {
            const size_t n = std::min<size_t>(333, take.size() - i);
            frames.clear();
            for (size_t k = 0; k < n; ++k)
                frames.insert(frames.end(), {take[i + k], 0});
            analysis_feed_packet(range, frames.data(), uint32_t(n), false);
        }
        OnsetList live;
        for (uint32_t i = 0; i < live_onset_count(); ++i)
            live.push_back(live_onset(i));
        // The capture has not ended: all but the newest are published.
        ASSERT_LE(live.size(), sequential.size());
        ASSERT_GE(live.size() + 1, sequential.size());
        expect_same(live, OnsetList(sequential.begin(), sequential.begin() + long(live.size())));
    }
    analysis_reset(RATE);
}

TEST(RhythmGrid, NearestLineAndOffsets) {
    struct Row {
        RhythmGrid grid;
        double t, line;
    };
    const Row rows[] = {
        {{120, 0.0, 4}, 0.26, 0.5},    {{120, 0.0, 4}, 0.24, 0.0},
        {{120, -0.1, 8}, 0.16, 0.15},  {{90, 0.0, 12}, 0.23, 2.0 / 9.0},
        {{120, 0.0, 16}, 0.07, 0.125}, {{100, -0.3, 4}, 0.05, 0.3},
        {{120, 0.0, 4}, 0.25, 0.0}, // a tie: the earlier line
    };
    for (const Row& r : rows)
        EXPECT_NEAR(rhythm_nearest_line_s(r.grid, r.t), r.line, 1e-9) << r.t;

    // A click track at 100 BPM, played 12 ms late on every other beat and 7 ms early on the
    // others: the detected onsets read those offsets against the grid.
    Signal clicks;
    const RhythmGrid grid{100, -0.2, 4};
    std::vector<double> shift;
    for (int k = 1; k <= 3; ++k) {
        shift.push_back(k % 2 ? 0.012 : -0.007);
        clicks.click(grid.first_line_s + k * 0.6 + shift.back(), 9000);
    }
    const OnsetList got = onsets_of(clicks.samples(), PITCH_METHOD_PRECISE, 1);
    ASSERT_EQ(got.size(), shift.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i].time_s - rhythm_nearest_line_s(grid, got[i].time_s), shift[i], 0.001);
    analysis_reset(RATE);
}

TEST(RhythmStats, OffsetsSpreadShareHistogramAndDrift) {
    // Eighths at 120 BPM, alternately 10 ms late and 20 ms early, one 90 ms late: mean, spread,
    // share within 30 ms and the bins; then a steady accelerando of 6 BPM a minute.
    const RhythmGrid grid{120, 0.0, 8};
    OnsetList onsets;
    const double offsets[] = {10, -20, 10, -20, 90};
    for (int k = 0; k < 5; ++k)
        onsets.push_back({0.25 * (k + 1) + offsets[k] / 1000.0, 1.0f, OnsetKind::attack});
    const RhythmStats s = rhythm_stats(onsets, grid, 30.0);
    EXPECT_EQ(s.count, 5u);
    EXPECT_NEAR(s.mean_ms, 14.0, 1e-6);
    EXPECT_NEAR(s.sd_ms, std::sqrt((16.0 + 34 * 34 + 16 + 34 * 34 + 76 * 76) / 5), 1e-6);
    EXPECT_DOUBLE_EQ(s.within_share, 0.8);
    EXPECT_EQ(s.bins[rhythm_bin(10)], 2u);
    EXPECT_EQ(s.bins[rhythm_bin(-20)], 2u);
    EXPECT_EQ(s.bins[RHYTHM_BINS / 2 + 18], 1u); // 90 ms
    EXPECT_EQ(rhythm_bin(500), RHYTHM_BINS - 1);
    EXPECT_EQ(rhythm_bin(-2.4), RHYTHM_BINS / 2);

    OnsetList played;
    double t = 0, minutes = 0;
    while (minutes < 2) {
        const double bpm = 100 + 6 * minutes;
        played.push_back({t, 1.0f, OnsetKind::attack});
        t += 60.0 / bpm;
        minutes = t / 60;
    }
    const RhythmStats d = rhythm_stats(played, RhythmGrid{100, 0.0, 4}, 30.0);
    ASSERT_TRUE(d.drift_known);
    EXPECT_NEAR(d.drift_bpm_per_min, 6.0, 0.1);
    EXPECT_FALSE(rhythm_stats(OnsetList(2), grid, 30.0).drift_known);
}

} // namespace
