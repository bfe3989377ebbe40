// Mixer: click placement on the beat grid for every pattern and offset, clicks cut by a new
// click or by the metronome switch, wrapping sums, the end of playback and the playback follow.
#include "audio/mixer.h"

#include "audio/drone.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<int16_t> click(1323);
int end_calls = 0;
int redraw_calls = 0;

class Mixer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t k = 0; k < click.size(); ++k)
            click[k] = static_cast<int16_t>(k + 1);
        click_samples = click.data();
        click_len = static_cast<int32_t>(click.size());
        click_pos = -1;
        render_rate = 48000;
        play_redraw_count = 0;
        end_calls = redraw_calls = 0;
        mixer_end_of_playback = [] { ++end_calls; };
        mixer_playback_redraw = [] { ++redraw_calls; };
        settings_reset(); // 120 BPM, offset 0, quarter notes
        settings.metronome = true;
        analysis_reset(44100);
        graph_view_reset();
        graph_view.width = 800;
    }
    void TearDown() override {
        mixer_end_of_playback = nullptr;
        mixer_playback_redraw = nullptr;
        settings.metronome = false;
    }

    // Runs blocks of n frames from play_pos start up to frame end; returns the timeline frames
    // at which a click's first sample sounds.
    std::vector<uint32_t> click_starts(uint32_t start, uint32_t end, uint32_t n) {
        std::vector<uint32_t> starts;
        std::vector<int16_t> block(2 * n);
        analysis.play_pos = start;
        while (analysis.play_pos < end) {
            const uint32_t pos = analysis.play_pos;
            mix_block(block.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                if (block[2 * i] == 1 && click_pos.load() >= 0) starts.push_back(pos + i);
            finish_block(n);
        }
        return starts;
    }
};

// Recording of len samples, sample k = value(k).
template <class F> void make_recording(uint32_t len, F value) {
    analysis_setup(44100);
    analysis_open_recording();
    ASSERT_NE(analysis.recording, nullptr);
    analysis.recorded_len = 0;
    while (analysis.recording_capacity / 2 <= len)
        analysis_reserve_recording(len);
    for (uint32_t k = 0; k < len; ++k)
        analysis.recording[k] = value(k);
    analysis.recorded_len = len;
}

} // namespace

// The worked example at 48000 Hz, 120 BPM, blocks of 480, metronome during capture.
TEST_F(Mixer, WorkedExampleBlocks) {
    struct Row {
        uint32_t play_pos;
        bool audible;
        int32_t first_sample; // click sample in frame 0, 0 = none
        int32_t click_pos_after;
        int32_t zero_from; // first frame of trailing zeros, n when none
    };
    const Row rows[] = {
        {23520, false, 0, -1, 480},    {24000, true, 1, 480, 480},   {24480, true, 481, 960, 480},
        {24960, true, 961, 1323, 363}, {25440, false, 0, 1323, 480},
    };
    std::vector<int16_t> block(960, 77);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.play_pos);
        analysis.play_pos = row.play_pos;
        std::fill(block.begin(), block.end(), 77);
        EXPECT_EQ(mix_block(block.data(), 480), row.audible);
        EXPECT_EQ(click_pos.load(), row.click_pos_after);
        if (!row.audible) continue;
        EXPECT_EQ(block[0], row.first_sample);
        EXPECT_EQ(block[1], row.first_sample);
        for (int i = 0; i < 480; ++i) {
            const int16_t want = i < row.zero_from ? int16_t(row.first_sample + i) : 0;
            ASSERT_EQ(block[2 * i], want) << i;
            ASSERT_EQ(block[2 * i + 1], want) << i;
        }
    }
    // A click position inside a block: 23800 + 200 = 24000, with zeros before it.
    click_pos = -1;
    analysis.play_pos = 23800;
    std::fill(block.begin(), block.end(), 77);
    EXPECT_TRUE(mix_block(block.data(), 480));
    EXPECT_EQ(block[2 * 199], 0);
    EXPECT_EQ(block[2 * 200], 1);
}

TEST_F(Mixer, PatternsPickTheirClickPositions) {
    struct Case {
        int32_t style, beat;
        std::vector<uint32_t> starts; // over the first 2.5 s at 48000 Hz, 120 BPM
    };
    const Case cases[] = {
        {0, 1, {0, 24000, 48000, 72000, 96000}},
        {1, 1, {0, 48000, 96000}},
        {2, 1, {24000, 72000}},
        {2, 2, {12000, 36000, 60000, 84000, 108000}},
        {0, 2, {0, 12000, 24000, 36000, 48000, 60000, 72000, 84000, 96000, 108000}},
        {3, 1, {}},
        {-1, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " beat " << c.beat);
        settings.metronome_style = c.style;
        settings.metronome_beat = c.beat;
        click_pos = -1;
        EXPECT_EQ(click_starts(0, 120000, 480), c.starts);
    }
}

TEST_F(Mixer, OffsetsAndFractionalIntervals) {
    struct Case {
        int32_t rate, bpm, ms;
        uint32_t block;
        uint32_t end;
        std::vector<uint32_t> starts;
    };
    const Case cases[] = {
        // +10 ms: position 0 (frame 480) falls inside a block with p < 0, so it is skipped...
        {48000, 120, 10, 441, 50000, {24480, 48480}},
        // ...unless a block starts exactly on it.
        {48000, 120, 10, 480, 50000, {480, 24480, 48480}},
        // -10 ms: p is positive from the start and every position sounds.
        {48000, 120, -10, 480, 50000, {23520, 47520}},
        // 133 BPM at 44100: I = 19894.7...; a position sounds at its frame rounded down.
        {44100, 133, 0, 441, 60000, {0, 19894, 39789, 59684}},
        // I = 441 shorter than the 1000-frame block: one click per block, the first position.
        {44100, 6000, 0, 1000, 3000, {0, 1323, 2205}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, " << c.ms << " ms, block " << c.block);
        render_rate = c.rate;
        settings.rhythm_bpm = c.bpm;
        settings.rhythm_ms = c.ms;
        click_pos = -1;
        EXPECT_EQ(click_starts(0, c.end, c.block), c.starts);
    }
}

TEST_F(Mixer, NewClickCutsPreviousOne) {
    settings.rhythm_bpm = 2400; // I = 1200 frames, shorter than the click
    std::vector<int16_t> block(960);
    analysis.play_pos = 960;
    click_pos = 960; // a click started at 0 is still sounding
    EXPECT_TRUE(mix_block(block.data(), 480));
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(block[2 * i], 0) << i;
    EXPECT_EQ(block[2 * 240], 1);
    EXPECT_EQ(click_pos.load(), 240);

    // During playback the frames before the new click hold the recording alone.
    make_recording(5000, [](uint32_t) { return int16_t(1000); });
    render_rate = 48000;
    analysis.playing = true;
    analysis.play_pos = 960;
    click_pos = 960;
    EXPECT_TRUE(mix_block(block.data(), 480));
    EXPECT_EQ(block[2 * 239], 1000);
    EXPECT_EQ(block[2 * 240], 1001);
    EXPECT_EQ(block[2 * 240 + 1], 1001);
}

TEST_F(Mixer, SumsWrapWithoutSaturation) {
    make_recording(5000, [](uint32_t) { return int16_t(30000); });
    click.assign(1323, 5000);
    analysis.playing = true;
    analysis.play_pos = 0;
    std::vector<int16_t> block(2 * 441);
    EXPECT_TRUE(mix_block(block.data(), 441));
    EXPECT_EQ(block[0], -30536);
    EXPECT_EQ(block[1], -30536);
}

TEST_F(Mixer, MetronomeOffCutsAndOnResumes) {
    std::vector<int16_t> block(960);
    analysis.play_pos = 0;
    mix_block(block.data(), 480);
    finish_block(480);
    EXPECT_EQ(click_pos.load(), 480);
    settings.metronome = false;
    EXPECT_FALSE(mix_block(block.data(), 480));
    finish_block(480);
    EXPECT_EQ(click_pos.load(), 480);
    settings.metronome = true;
    EXPECT_TRUE(mix_block(block.data(), 480));
    EXPECT_EQ(block[0], 481);
}

TEST_F(Mixer, UnusableTempoOrBeatClicksNever) {
    struct Case {
        int32_t bpm, beat, ms;
    };
    const Case cases[] = {
        {0, 1, 0}, {-5, 1, 0}, {120, 0, 0}, {120, -2, 0}, {INT_MAX, 2, INT_MAX}, {1, 1, INT_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " " << c.beat << " " << c.ms);
        settings.rhythm_bpm = c.bpm;
        settings.metronome_beat = c.beat;
        settings.rhythm_ms = c.ms;
        click_pos = -1;
        const auto starts = click_starts(0, 48000, 480);
        if (c.bpm < 1 || c.beat < 1) {
            EXPECT_TRUE(starts.empty());
        }
    }
}

TEST_F(Mixer, PlaybackEndsAtLastWholeBlock) {
    make_recording(10000, [](uint32_t k) { return int16_t(k % 30000 + 1); });
    render_rate = 44100;
    settings.metronome = false;
    analysis.playing = true;
    analysis.play_pos = 0;
    std::vector<int16_t> block(2 * 441);
    uint32_t last_first = 0;
    int blocks = 0;
    for (; blocks < 100; ++blocks) {
        last_first = analysis.play_pos;
        EXPECT_TRUE(mix_block(block.data(), 441));
        ASSERT_EQ(block[0], int16_t(last_first + 1));
        ASSERT_EQ(block[2 * 440 + 1], int16_t(last_first + 441));
        if (!finish_block(441)) break;
    }
    EXPECT_EQ(last_first, 9261u);
    EXPECT_EQ(analysis.play_pos.load(), 9702u);
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(end_calls, 1);
    EXPECT_EQ(redraw_calls, blocks + 1);

    // Starting where one block reaches the end: one block of zeros, then the end.
    analysis.playing = true;
    analysis.play_pos = 9600;
    end_calls = 0;
    EXPECT_TRUE(mix_block(block.data(), 441));
    for (int16_t v : block)
        ASSERT_EQ(v, 0);
    EXPECT_FALSE(finish_block(441));
    EXPECT_EQ(end_calls, 1);
    EXPECT_EQ(analysis.play_pos.load(), 10000u);
}

TEST_F(Mixer, AdvanceDefersTheHooksToTheirRunner) {
    // Blocks served on the audio server's thread advance the timeline there; the hooks run later
    // on the render thread, redraw before the end, exactly once each.
    make_recording(1000, [](uint32_t k) { return int16_t(k + 1); });
    render_rate = 44100;
    analysis.playing = true;
    analysis.play_pos = 0;
    analysis.redraw_interval = 441;
    const MixerEvents first = advance_block(441);
    EXPECT_TRUE(first.redraw);
    EXPECT_FALSE(first.end_of_playback);
    const MixerEvents last = advance_block(441);
    EXPECT_TRUE(last.end_of_playback);
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(redraw_calls + end_calls, 0);
    static std::vector<char> order;
    order.clear();
    mixer_playback_redraw = [] { order.push_back('r'); };
    mixer_end_of_playback = [] { order.push_back('e'); };
    EXPECT_TRUE(run_mixer_events(first));
    EXPECT_FALSE(run_mixer_events(last));
    EXPECT_EQ(order, (std::vector<char>{'r', 'r', 'e'}));
    EXPECT_TRUE(run_mixer_events(MixerEvents{}));
}

TEST_F(Mixer, CaptureTimelineHasNoEnd) {
    make_recording(1000, [](uint32_t) { return int16_t(0); });
    analysis.capturing = true;
    analysis.play_pos = 5000;
    EXPECT_TRUE(finish_block(441));
    EXPECT_EQ(analysis.play_pos.load(), 5441u);
    EXPECT_EQ(end_calls, 0);
    EXPECT_EQ(redraw_calls, 0);
    analysis.capturing = false;
}

TEST_F(Mixer, PlaybackFollowPagesTheView) {
    // 44100 Hz, hops of 441, 120 px per second, 800 px: a page is 625 hops.
    make_recording(441 * 2000, [](uint32_t) { return int16_t(0); });
    render_rate = 44100;
    analysis.playing = true;
    analysis.play_pos = 0;
    graph_view.view_hop = -1;
    std::vector<int16_t> block(2 * 441);
    std::vector<std::pair<uint32_t, int32_t>> moves; // (hop played, new view_hop)
    for (int k = 0; k < 1300; ++k) {
        const int32_t before = graph_view.view_hop;
        mix_block(block.data(), 441);
        finish_block(441);
        if (graph_view.view_hop != before)
            moves.emplace_back((analysis.play_pos - 1) / 441, graph_view.view_hop.load());
    }
    // First block: playback point placed 50 px from the left; then a page whenever it comes
    // within 50 px (41.67 hops) of the right edge.
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0], std::make_pair(0u, 625));
    EXPECT_EQ(moves[1], std::make_pair(584u, 584 + 625));
    EXPECT_EQ(moves[2], std::make_pair(1168u, 1168 + 625));
}

// The drone: off, a block is what it always was; on, a steady tone at its frequency and level
// that fills a silent block, adds to a click, and carries its phase over block boundaries.
class Drone : public Mixer {
  protected:
    void TearDown() override {
        drone_set(0, 0);
        Mixer::TearDown();
    }
};

TEST_F(Drone, OffChangesNothingOnFillsOrAddsWithItsPhaseCarriedOver) {
    settings.metronome = false;
    std::vector<int16_t> block(2 * 480, 777);
    EXPECT_FALSE(mix_block(block.data(), 480)) << "off: silent, the block not written";
    EXPECT_EQ(block, std::vector<int16_t>(2 * 480, 777));

    drone_set(440.0, 50);
    ASSERT_TRUE(drone_sounding());
    std::vector<int16_t> tone;
    for (int b = 0; b < 10; ++b) {
        ASSERT_TRUE(mix_block(block.data(), 480));
        for (uint32_t i = 0; i < 480; ++i) {
            EXPECT_EQ(block[2 * i], block[2 * i + 1]);
            tone.push_back(block[2 * i]);
        }
        finish_block(480);
    }
    // 0.1 s at 48 kHz: 44 rising zero crossings of the fundamental (the partials keep its
    // period), the peak under half the full level, and no jump at a block's edge bigger than
    // the tone's steepest step inside one.
    int rising = 0, peak = 0, steepest = 0, edge = 0;
    for (size_t k = 1; k < tone.size(); ++k) {
        rising += tone[k - 1] < 0 && tone[k] >= 0;
        peak = std::max(peak, std::abs(int{tone[k]}));
        const int step = std::abs(tone[k] - tone[k - 1]);
        if (k % 480 == 0)
            edge = std::max(edge, step);
        else
            steepest = std::max(steepest, step);
    }
    EXPECT_NEAR(rising, 44, 1);
    EXPECT_GT(peak, 0.4 * DRONE_FULL_SCALE * 0.5);
    EXPECT_LE(peak, 0.5 * DRONE_FULL_SCALE + 1);
    EXPECT_LE(edge, steepest);

    // With the click it adds to the click's samples.
    settings.metronome = true;
    drone_set(0, 0);
    analysis.play_pos = 0;
    click_pos = -1;
    std::vector<int16_t> click_only(2 * 480);
    mix_block(click_only.data(), 480);
    drone_set(440.0, 50);
    analysis.play_pos = 0;
    click_pos = -1;
    std::vector<int16_t> both(2 * 480);
    mix_block(both.data(), 480);
    bool differs = false;
    for (uint32_t i = 0; i < 480; ++i)
        differs |= both[2 * i] != click_only[2 * i];
    EXPECT_TRUE(differs);
    EXPECT_EQ(both[2 * 100] - click_only[2 * 100], both[2 * 100 + 1] - click_only[2 * 100 + 1]);
}
