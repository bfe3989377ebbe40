// Note segmentation: synthetic pitch tracks with known notes, and the take's notes alike from a
// sample-by-sample feed and from the offline pass on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/analysis_state.h"
#include "engine/note_segmenter.h"
#include "engine/pitch_method.h"
#include "engine/take_notes.h"
#include "engine/take_onsets.h"

namespace {

constexpr double NAN_HZ = std::numeric_limits<double>::quiet_NaN();

double hz_of(double midi) { // NaN stays NaN: an unvoiced hop
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

struct Hop {
    double hz;
    uint16_t level;
};

// Pieces of a track: hops of one MIDI value (NaN: unvoiced), or a glide, or a vibrato.
struct Track {
    std::vector<Hop> hops;
    Track& note(double midi, int n, uint16_t level = 20000) {
        for (int i = 0; i < n; ++i)
            hops.push_back({hz_of(midi), level});
        return *this;
    }
    Track& rest(int n) {
        for (int i = 0; i < n; ++i)
            hops.push_back({NAN_HZ, 100});
        return *this;
    }
    Track& glide(double from, double to, int n) {
        for (int i = 0; i < n; ++i)
            hops.push_back({hz_of(from + (to - from) * (i + 0.5) / n), 20000});
        return *this;
    }
    Track& vibrato(double midi, double cents, double rate_hz, int n) {
        for (int i = 0; i < n; ++i)
            hops.push_back(
                {hz_of(midi + cents / 100 * std::sin(2 * M_PI * rate_hz * i * 0.01)), 20000});
        return *this;
    }
};

NoteList segment(const Track& t) {
    NoteSegmenter s;
    note_segmenter_reset(s, 0.01, 0.005);
    NoteList out;
    for (const Hop& h : t.hops)
        note_segmenter_push(s, h.hz, h.level, out);
    note_segmenter_finish(s, out);
    return out;
}

struct Expected {
    double onset_s, offset_s;
    int midi;
};

struct Case {
    const char* name;
    Track track;
    std::vector<Expected> notes;
};

TEST(NoteSegmenter, SyntheticTracks) {
    const Case cases[] = {
        {"steady note", Track().rest(10).note(69, 50).rest(10), {{0.10, 0.60, 69}}},
        {"legato steps",
         Track().note(60, 30).note(62, 30).note(64, 30),
         {{0.0, 0.30, 60}, {0.30, 0.60, 62}, {0.60, 0.90, 64}}},
        {"glide between notes",
         Track().note(60, 40).glide(60, 67, 6).note(67, 40),
         {{0.0, 0.41, 60}, {0.41, 0.86, 67}}},
        {"repeated note, level dip",
         Track().note(64, 30).note(64, 3, 2000).note(64, 30),
         {{0.0, 0.30, 64}, {0.30, 0.63, 64}}},
        {"breath splits",
         Track().note(65, 30).rest(5).note(65, 30),
         {{0.0, 0.30, 65}, {0.35, 0.65, 65}}},
        {"pitch dropout at full level bridged",
         Track().note(65, 30).note(NAN, 2).note(65, 30),
         {{0.0, 0.62, 65}}},
        {"vibrato +-50 cents stays one note", Track().vibrato(69, 50, 5.5, 120), {{0.0, 1.20, 69}}},
        {"blip shorter than a note dropped", Track().rest(5).note(70, 3).rest(5), {}},
        {"octave jump", Track().note(57, 30).note(69, 30), {{0.0, 0.30, 57}, {0.30, 0.60, 69}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteList got = segment(c.track);
        ASSERT_EQ(got.size(), c.notes.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].onset_s, c.notes[i].onset_s, 0.0101) << i;
            EXPECT_NEAR(got[i].offset_s, c.notes[i].offset_s, 0.0101) << i;
            EXPECT_EQ(got[i].midi_note(), c.notes[i].midi) << i;
        }
    }
}

// Repeated notes on one pitch with no dip in the level: the attacks an onset detector gives
// split them; one early in a note (before it is a note's length) does not.
TEST(NoteSegmenter, AttacksSplitRepeatedNotes) {
    const Track t = Track().note(67, 90);
    NoteSegmenter s;
    note_segmenter_reset(s, 0.01, 0.005);
    for (uint32_t hop : {2u, 30u, 60u})
        note_segmenter_attack(s, hop);
    NoteList got;
    for (const Hop& h : t.hops)
        note_segmenter_push(s, h.hz, h.level, got);
    note_segmenter_finish(s, got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0].onset_s, 0.0, 1e-9);
    EXPECT_NEAR(got[1].onset_s, 0.30, 1e-9);
    EXPECT_NEAR(got[2].onset_s, 0.60, 1e-9);
    EXPECT_NEAR(got[1].offset_s, 0.60, 1e-9);
}

TEST(NoteSegmenter, MedianCentsOfADetunedNote) {
    const NoteList got = segment(Track().note(69.23, 40));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].midi_note(), 69);
    EXPECT_NEAR(got[0].cents(), 23.0, 0.01);
}

// A melody of tones at 44.1 kHz: the notes a hop-by-hop feed decides (as behind a capture) are
// those of the offline pass on one thread and on four.
TEST(TakeNotes, LiveAndOfflineAgree) {
    analysis_reset(DECODE_RATE);
    AnalysisState& a = analysis;
    a.pitch_method.store(PITCH_METHOD_PRECISE);
    a.vol_threshold.store(0);
    const double tones[][3] = {{0.1, 0.5, 57}, {0.5, 0.9, 62}, {1.0, 1.6, 62}, {1.6, 2.4, 69}};
    const uint32_t n = 3 * DECODE_RATE;
    analysis_open_recording();
    analysis_reserve_recording(n);
    std::vector<int16_t> samples(n);
    for (const auto& t : tones) {
        const double f = hz_of(t[2]);
        for (uint32_t i = uint32_t(t[0] * DECODE_RATE); i < uint32_t(t[1] * DECODE_RATE); ++i)
            samples[i] = int16_t(9000 * std::sin(2 * M_PI * f * i / DECODE_RATE));
    }
    std::copy(samples.begin(), samples.end(), a.recording);
    a.recorded_len.store(n);

    NoteList offline[2];
    const unsigned threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        analysis_setup(DECODE_RATE);
        offline[k] = take_notes_of_recording(n, threads[k]);
    }

    analysis_setup(DECODE_RATE);
    analysis_clear(); // hop 0 again, as at a capture start
    a.active_method = PITCH_METHOD_PRECISE;
    live_onsets_restart();
    NoteSegmenter s;
    take_notes_reset(s);
    const uint32_t lag = take_notes_lag_hops(s);
    NoteList live;
    OnsetList onsets;
    size_t given = 0;
    HopRange range;
    uint32_t fed = 0;
    // The onsets published behind the capture, then the hops far enough behind them.
    const auto follow = [&](uint32_t to) {
        for (uint32_t i = uint32_t(onsets.size()); i < live_onset_count(); ++i)
            onsets.push_back(live_onset(i));
        take_notes_give_attacks(s, onsets, given);
        take_notes_feed(s, fed, to, live);
        fed = to;
    };
    for (uint32_t i = 0; i < n; ++i) {
        analysis_push_sample(range, samples[i], false);
        const uint32_t hops = a.hop_index.load();
        if (hops > fed + lag) follow(hops - lag);
    }
    follow(a.hop_index.load());
    note_segmenter_finish(s, live);

    ASSERT_EQ(live.size(), 4u);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(offline[k].size(), live.size());
        for (size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(offline[k][i].onset_s, live[i].onset_s);
            EXPECT_EQ(offline[k][i].offset_s, live[i].offset_s);
            EXPECT_EQ(offline[k][i].midi, live[i].midi);
        }
    }
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(live[i].midi_note(), int(tones[i][2]));
        EXPECT_NEAR(live[i].onset_s, tones[i][0], 0.03);
        EXPECT_NEAR(live[i].offset_s, tones[i][1], 0.03);
    }
    analysis_reset(DECODE_RATE);
}

} // namespace
