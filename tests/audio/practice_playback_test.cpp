// The practice playback through the mixer: clicks where the slowed loop's clock reaches the
// recording's grid positions, exactly; the stretched recording's beats on those clicks, pass
// after pass; play_pos on the loop; a span played once ends; no request, no practice.
#include "audio/mixer.h"
#include "audio/practice_playback.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t RATE = 44100;
constexpr uint32_t BEAT = 22050; // 120 BPM
constexpr double PI = 3.14159265358979323846;

std::vector<int16_t> click(1323);

// A 30-ms 1 kHz pip on every beat of the grid, for `beats` beats.
std::vector<int16_t> pips(uint32_t beats) {
    std::vector<int16_t> s(size_t(beats) * BEAT);
    for (uint32_t b = 0; b < beats; ++b)
        for (uint32_t i = 0; i < 1323; ++i)
            s[size_t(b) * BEAT + i] =
                static_cast<int16_t>(12000 * std::sin(2 * PI * 1000 * i / RATE));
    return s;
}

void make_recording(const std::vector<int16_t>& s) {
    analysis_setup(RATE);
    analysis_open_recording();
    analysis.recorded_len = 0;
    while (analysis.recording_capacity / 2 <= s.size())
        analysis_reserve_recording(uint32_t(s.size()));
    std::copy(s.begin(), s.end(), analysis.recording);
    analysis.recorded_len = uint32_t(s.size());
}

struct Played {
    std::vector<int16_t> left;
    std::vector<uint64_t> click_starts;      // output frames
    std::vector<uint32_t> play_pos_at_click; // play_pos after the click's block
    bool ended = false;
};

class PracticeMixer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t k = 0; k < click.size(); ++k)
            click[k] = static_cast<int16_t>(k + 1);
        click_samples = click.data();
        click_len = static_cast<int32_t>(click.size());
        click_pos = -1;
        render_rate = RATE;
        play_redraw_count = 0;
        mixer_end_of_playback = nullptr;
        mixer_playback_redraw = nullptr;
        settings_reset(); // 120 BPM, offset 0, quarter notes
        analysis_reset(RATE);
        graph_view_reset();
        graph_view.width = 800;
        practice_request = PracticeRequest{};
    }
    void TearDown() override {
        practice_playback_end();
        practice_request = PracticeRequest{};
        analysis.playing = false;
        settings.metronome = false;
    }

    // Starts as start_playback does and mixes `frames` output frames in blocks of n.
    Played play(uint64_t frames, uint32_t n) {
        Played p;
        EXPECT_TRUE(practice_playback_begin(analysis.recording, analysis.recorded_len,
                                            analysis.play_pos, RATE));
        analysis.play_pos = practice_span().begin;
        analysis.playing = true;
        std::vector<int16_t> block(2 * n);
        for (uint64_t t = 0; t < frames && analysis.playing; t += n) {
            mix_block(block.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                p.left.push_back(block[2 * i]);
                if (settings.metronome && block[2 * i] == 1 && click_pos.load() >= 0 &&
                    (p.click_starts.empty() || t + i > p.click_starts.back() + 1000))
                    p.click_starts.push_back(t + i);
            }
            const size_t clicks = p.click_starts.size();
            finish_block(n);
            if (clicks > p.play_pos_at_click.size())
                p.play_pos_at_click.push_back(analysis.play_pos);
        }
        p.ended = !analysis.playing;
        return p;
    }
};

// Output frame at which the clock reaches recording frame g in pass `pass` of the loop.
uint64_t frame_of(uint32_t g, const PracticeSpan& span, uint32_t pass, double speed) {
    return static_cast<uint64_t>(std::ceil(
        (double(g - span.begin) + double(pass) * (span.end - span.begin)) / speed - 1e-9));
}

// The energy centre of x[from .. to), in frames.
double centre(const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0, moment = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
        moment += double(x[i]) * x[i] * double(i);
    }
    return sum > 0 ? moment / sum : -1;
}

} // namespace

TEST_F(PracticeMixer, ClicksFallOnTheSlowedLoopsGrid) {
    make_recording(std::vector<int16_t>(20 * BEAT, 0));
    settings.metronome = true;
    const PracticeSpan span{2 * BEAT + 100, 10 * BEAT + 100, true}; // 2 bars, off the grid
    practice_request.loop = true;
    practice_request.loop_begin = span.begin;
    practice_request.loop_end = span.end;
    practice_request.stretch = {0.6, 3.0, StretchEngine::finer};
    const double speed = 0.6;
    const Played p = play(uint64_t(3.2 * 8 * BEAT / speed), 441);
    std::vector<uint64_t> expected;
    for (uint32_t pass = 0; pass < 3; ++pass)
        for (uint32_t beat = 3; beat <= 10; ++beat)
            expected.push_back(frame_of(beat * BEAT, span, pass, speed));
    ASSERT_GE(p.click_starts.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(p.click_starts[k], expected[k]) << k;
        // play_pos after the click's block lies on the loop, just past the beat.
        EXPECT_GE(p.play_pos_at_click[k], span.begin);
        EXPECT_LT(p.play_pos_at_click[k], span.end);
    }
    EXPECT_FALSE(p.ended);
}

TEST_F(PracticeMixer, StretchedBeatsSoundOnTheirClicks) {
    make_recording(pips(24));
    const PracticeSpan span{4 * BEAT, 12 * BEAT, true};
    practice_request.loop = true;
    practice_request.loop_begin = span.begin;
    practice_request.loop_end = span.end;
    for (const StretchParams params : {StretchParams{0.6, 0.0, StretchEngine::finer},
                                       StretchParams{0.7, -2.0, StretchEngine::finer},
                                       StretchParams{1.0, 0.0, StretchEngine::finer}}) {
        SCOPED_TRACE(params.speed);
        practice_request.stretch = params;
        const Played p = play(uint64_t(4 * 8 * BEAT / params.speed), 441);
        practice_playback_end();
        const double pip_centre = 661.0 / params.speed; // the pip's own centre, stretched
        for (uint32_t pass = 0; pass < 4; ++pass)
            for (uint32_t beat = 4; beat < 12; ++beat) {
                if (pass == 0 && beat == 4) continue; // the stretcher's start
                const double at = double(frame_of(beat * BEAT, span, pass, params.speed));
                const double c = centre(p.left, size_t(at), size_t(at + BEAT / params.speed / 2));
                EXPECT_NEAR(c - at, pip_centre, 0.010 * RATE)
                    << "pass " << pass << " beat " << beat;
            }
    }
}

TEST_F(PracticeMixer, SpanPlayedOnceEndsAndPlainRequestsPlayPlainly) {
    make_recording(pips(8));
    EXPECT_FALSE(practice_requested());
    EXPECT_FALSE(practice_playback_begin(analysis.recording, analysis.recorded_len, 0, RATE));
    practice_request.loop = true; // an empty loop is no loop
    practice_request.loop_begin = practice_request.loop_end = 5000;
    EXPECT_FALSE(practice_requested());
    practice_request.loop = false;
    practice_request.stretch.speed = 1.5;
    analysis.play_pos = 4 * BEAT;
    const Played p = play(uint64_t(8 * BEAT), 441);
    EXPECT_TRUE(p.ended);
    // The last four beats at 1.5 times: 4 * BEAT / 1.5 frames, ended at the block that reached
    // the end.
    EXPECT_GE(p.left.size(), size_t(4 * BEAT / 1.5));
    EXPECT_LT(p.left.size(), size_t(4 * BEAT / 1.5) + 441);
    EXPECT_EQ(analysis.play_pos.load(), 8 * BEAT);
}
