// The practice playback's stretcher and loop source: the stretched tone keeps its pitch (moved
// by exactly the asked interval) and lands where the speed puts it; the loop's seam has no step
// and its clock does not drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "audio/practice_source.h"
#include "audio/practice_track.h"
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr double PI = 3.14159265358979323846;

struct Burst {
    double on, off; // seconds
};

// A three-harmonic tone at f0 in each burst, silence between.
std::vector<int16_t> tone_bursts(double f0, std::initializer_list<Burst> bursts, double total) {
    std::vector<int16_t> s(static_cast<size_t>(total * RATE));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / RATE;
        if (std::none_of(bursts.begin(), bursts.end(),
                         [t](const Burst& b) { return t >= b.on && t < b.off; }))
            continue;
        const double ph = 2 * PI * f0 * t;
        s[i] = static_cast<int16_t>(
            9000 * (std::sin(ph) + 0.5 * std::sin(2 * ph) + 0.25 * std::sin(3 * ph)));
    }
    return s;
}

// The precise method's estimate per hop of the samples.
std::vector<double> precise_pitches(const std::vector<int16_t>& s) {
    analysis_reset(RATE);
    analysis.pitch_method.store(PITCH_METHOD_PRECISE);
    analysis_open_recording();
    analysis_reserve_recording(static_cast<uint32_t>(s.size()));
    std::copy(s.begin(), s.end(), analysis.recording);
    analysis.recorded_len.store(static_cast<uint32_t>(s.size()));
    analysis_scan_recording(static_cast<uint32_t>(s.size()));
    std::vector<double> hz;
    for (uint32_t h = 0; h < analysis.hop_index.load(); ++h)
        hz.push_back(analysis.pitch_history[h % analysis.history_len]);
    analysis_free_recording();
    return hz;
}

double median_of_middle(std::vector<double> v) {
    std::erase_if(v, [](double x) { return x <= 0; });
    if (v.empty()) return 0;
    std::vector<double> mid(v.begin() + v.size() / 5, v.end() - v.size() / 5);
    std::nth_element(mid.begin(), mid.begin() + mid.size() / 2, mid.end());
    return mid[mid.size() / 2];
}

// The energy's centre of gravity in s[from .. to) in seconds: where a burst sits, however its
// edges smear.
double energy_centre_seconds(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0, moment = 0;
    for (size_t i = from; i < to; ++i) {
        const double e = double(s[i]) * s[i];
        sum += e;
        moment += e * double(i);
    }
    return sum > 0 ? moment / sum / RATE : -1;
}

struct StretchCase {
    double speed;
    double semitones;
    StretchEngine engine;
};

class StretchedTone : public ::testing::TestWithParam<StretchCase> {};

// Pitch over the middle of a long tone; where two short bursts land, 2 s apart in the source:
// their spacing is the speed's to a millisecond (no drift), and the stretcher's own delay moves
// both by less than 50 ms.
TEST_P(StretchedTone, KeepsPitchAndLandsWhereTheSpeedPutsIt) {
    const StretchCase c = GetParam();
    const double f0 = 330.0;
    const std::vector<int16_t> in = tone_bursts(f0, {{0.5, 2.5}}, 3.0);
    const std::vector<int16_t> out =
        render_practice_track(in.data(), 0, static_cast<uint32_t>(in.size()), RATE,
                              StretchParams{c.speed, c.semitones, c.engine});
    EXPECT_EQ(out.size(), static_cast<size_t>(std::llround(in.size() / c.speed)));
    const double expected = f0 * std::pow(2.0, c.semitones / 12.0);
    const double got = median_of_middle(precise_pitches(out));
    ASSERT_GT(got, 0);
    EXPECT_NEAR(1200 * std::log2(got / expected), 0.0, 2.0) << got << " Hz";
    if (c.engine != StretchEngine::finer) return; // the faster engine trades timing for cost
    const std::vector<int16_t> two = tone_bursts(f0, {{0.3, 0.6}, {2.3, 2.6}}, 3.0);
    const std::vector<int16_t> moved =
        render_practice_track(two.data(), 0, static_cast<uint32_t>(two.size()), RATE,
                              StretchParams{c.speed, c.semitones, c.engine});
    const auto split = static_cast<size_t>(1.45 / c.speed * RATE);
    const double first = energy_centre_seconds(moved, 0, split);
    const double second = energy_centre_seconds(moved, split, moved.size());
    EXPECT_NEAR(second - first, 2.0 / c.speed, 0.001);
    EXPECT_NEAR(first, 0.45 / c.speed, 0.050);
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndShifts, StretchedTone,
                         ::testing::Values(StretchCase{0.5, 0, StretchEngine::finer},
                                           StretchCase{0.75, 3, StretchEngine::finer},
                                           StretchCase{1.25, -3, StretchEngine::finer},
                                           StretchCase{0.6, 12, StretchEngine::finer},
                                           StretchCase{0.25, -12, StretchEngine::finer},
                                           StretchCase{1.5, 0.37, StretchEngine::finer},
                                           StretchCase{0.7, -12, StretchEngine::faster},
                                           StretchCase{1.0, 3, StretchEngine::faster}));

TEST(StretchedTone, PlainParametersCopyTheSpan) {
    const std::vector<int16_t> in = tone_bursts(440, {{0.0, 0.2}}, 0.2);
    const std::vector<int16_t> out = render_practice_track(in.data(), 100, 5000, RATE, {});
    EXPECT_EQ(out, std::vector<int16_t>(in.begin() + 100, in.begin() + 5000));
}

// A loop whose ends fall at different phases of a sine: without the crossfade the seam is a
// step of nearly the full amplitude; with it no step exceeds the sine's own slope plus the
// amplitude spread over the fade.
TEST(LoopSeam, HasNoStepBeyondWhatTheCrossfadeAllows) {
    const double f = 220, amp = 20000;
    std::vector<int16_t> s(RATE);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(amp * std::sin(2 * PI * f * double(i) / RATE));
    const PracticeSpan span{10073, 31001, true};
    const uint32_t len = span.end - span.begin;
    for (double speed : {1.0, 0.6, 0.25}) {
        const uint32_t fade = seam_fade_frames(RATE, speed, len);
        EXPECT_LE(fade / speed, SEAM_FADE_SECONDS * RATE) << speed;
        ASSERT_GT(fade, 0u);
        PracticeSource source(s.data(), uint32_t(s.size()), span, fade);
        int16_t last = source.next();
        double worst = 0;
        for (uint32_t k = 1; k < 3 * len; ++k) {
            const int16_t v = source.next();
            worst = std::max(worst, std::fabs(double(v) - last));
            last = v;
        }
        const double slope = amp * 2 * PI * f / RATE;
        EXPECT_LE(worst, slope + 2 * amp / (fade + 1) + 2) << "speed " << speed;
    }
    PracticeSource unfaded(s.data(), uint32_t(s.size()), span, 0);
    int last = 0, jump = 0;
    for (uint32_t k = 0; k <= len; ++k) {
        const int v = unfaded.next();
        if (k == len) jump = std::abs(v - last);
        last = v;
    }
    EXPECT_GT(jump, 30000); // the fixture's seam is a real step
}

// 20 passes of a 4-bar loop (at 97 bpm in 4/4) at 70%: each pass starts on the output frame the
// exact length puts it on, within one frame, from the first pass to the last.
TEST(LoopClock, TwentyPassesDoNotDrift) {
    const double bar = 4 * 60.0 / 97;
    const PracticeSpan span{12345, 12345 + static_cast<uint32_t>(std::llround(4 * bar * RATE)),
                            true};
    const uint32_t len = span.end - span.begin;
    const double speed = 0.7;
    for (int pass = 1; pass <= 20; ++pass) {
        const double exact = pass * len / speed;
        const auto t = static_cast<uint64_t>(std::ceil(exact - 1e-9));
        EXPECT_EQ(practice_frame_at(span, speed, t), span.begin) << pass;
        EXPECT_EQ(practice_frame_at(span, speed, t - 1), span.end - 1) << pass;
        EXPECT_LT(t - exact, 1.0);
    }
}

} // namespace
