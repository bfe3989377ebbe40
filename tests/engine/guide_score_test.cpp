// Scoring a take against a guide from hops made in the test: a perfect take, and takes with
// one known fault each (detuned, late, an octave low, missed, with vibrato), the octave-free
// folding, the game-style rule, and hops arriving live (each note final once the take passed
// its end).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/guide_score.h"

namespace {

constexpr double HOP_S = 0.01;

Guide three_notes() {
    Guide g;
    g.notes = {{0.5, 1.5, 60, "a", 0}, {1.5, 2.5, 64, "b", 0}, {2.5, 4.0, 67, "c", 0}};
    g.tempo = {{0, 120}};
    g.meter = {{0, 4, 4}};
    return g;
}

double hz_of(double midi, double cents = 0) {
    return 440.0 * std::exp2((midi - 69 + cents / 100) / 12);
}

// Judges a take whose pitch at time t is take(t) in Hz (0 for none), with a level of 20000
// where there is a pitch.
GuideScoring judge(const Guide& g, const std::function<double(double)>& take,
                   GuideScoreOptions options = {}) {
    GuideScoring s;
    guide_scoring_start(s, g, options);
    for (double t = HOP_S / 2; t < 4.5; t += HOP_S) {
        const double hz = take(t);
        guide_scoring_add(s, t, hz, t, hz > 0 ? 20000 : 0);
    }
    guide_scoring_finish(s);
    return s;
}

// The guide sung exactly, with an optional change to one note.
std::function<double(double)> sung(const Guide& g, size_t faulted = SIZE_MAX,
                                   const std::function<double(double, double)>& fault = {}) {
    return [&g, faulted, fault](double t) {
        for (size_t i = 0; i < g.notes.size(); ++i) {
            const Note& n = g.notes[i];
            if (t < n.onset_s || t >= n.offset_s) continue;
            const double hz = hz_of(n.midi);
            return i == faulted ? fault(t - n.onset_s, hz) : hz;
        }
        return 0.0;
    };
}

TEST(GuideScore, PerfectTakeGetsTheMaximumOnEveryRule) {
    const Guide g = three_notes();
    const GuideScoring s = judge(g, sung(g));
    for (const NoteScore& r : s.results) {
        EXPECT_TRUE(r.done);
        EXPECT_DOUBLE_EQ(r.score, 100);
        EXPECT_DOUBLE_EQ(r.voiced_pct(), 100);
        EXPECT_DOUBLE_EQ(r.within_pct(r.within10), 100);
        EXPECT_NEAR(r.median_cents, 0, 1e-6);
        EXPECT_NEAR(r.onset_ms, 5, 5.01); // the first hop's middle
        EXPECT_TRUE(std::isnan(r.vibrato_hz));
    }
    EXPECT_DOUBLE_EQ(guide_overall_score(s), 100);
    for (UltraStarLevel level :
         {UltraStarLevel::EASY, UltraStarLevel::MEDIUM, UltraStarLevel::HARD})
        EXPECT_EQ(guide_ultrastar_points(s, level), 10000);
}

TEST(GuideScore, EachFaultShowsOnItsNote) {
    const Guide g = three_notes();
    struct Case {
        const char* name;
        std::function<double(double, double)> fault;
        std::function<void(const NoteScore&)> check;
    };
    const std::vector<Case> cases = {
        {"+30 cents", [](double, double hz) { return hz * std::exp2(30.0 / 1200); },
         [](const NoteScore& r) {
             EXPECT_NEAR(r.median_cents, 30, 0.01);
             EXPECT_DOUBLE_EQ(r.within_pct(r.within25), 0);
             EXPECT_DOUBLE_EQ(r.held_pct(), 100);
             EXPECT_DOUBLE_EQ(r.score, 50);
         }},
        {"80 ms late", [](double dt, double hz) { return dt < 0.08 ? 0.0 : hz; },
         [](const NoteScore& r) { EXPECT_NEAR(r.onset_ms, 80, 5.01); }},
        {"missed", [](double, double) { return 0.0; },
         [](const NoteScore& r) {
             EXPECT_DOUBLE_EQ(r.voiced_pct(), 0);
             EXPECT_TRUE(std::isnan(r.median_cents));
             EXPECT_TRUE(std::isnan(r.onset_ms));
             EXPECT_DOUBLE_EQ(r.score, 0);
         }},
        {"vibrato 5.5 Hz +-50 c",
         [](double dt, double hz) {
             return hz * std::exp2(50 * std::sin(2 * M_PI * 5.5 * dt) / 1200);
         },
         [](const NoteScore& r) {
             EXPECT_NEAR(r.vibrato_hz, 5.5, 0.05);
             EXPECT_NEAR(r.vibrato_cents, 50, 1);
             EXPECT_NEAR(r.median_cents, 0, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuideScoring s = judge(g, sung(g, 2, c.fault));
        c.check(s.results[2]);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_DOUBLE_EQ(s.results[i].score, 100);
    }
}

TEST(GuideScore, OctaveLowTakeIsRightOnlyWhenOctavesAreFree) {
    const Guide g = three_notes();
    auto low = [&](double t) { return sung(g)(t) / 2; };
    const GuideScoring strict = judge(g, low);
    EXPECT_NEAR(strict.results[0].median_cents, -1200, 1e-6);
    EXPECT_EQ(guide_ultrastar_points(strict, UltraStarLevel::EASY), 0);
    const GuideScoring folded = judge(g, low, {true, {}});
    EXPECT_NEAR(folded.results[0].median_cents, 0, 1e-6);
    EXPECT_DOUBLE_EQ(guide_overall_score(folded), 100);
    EXPECT_EQ(guide_ultrastar_points(folded, UltraStarLevel::HARD), 10000);
}

TEST(GuideScore, GameRuleTolerancesGoldenNotesAndFreestyle) {
    Guide g = three_notes();
    g.notes[1].flags = NOTE_GOLDEN;
    g.notes[2].flags = NOTE_FREESTYLE;
    // The golden note a semitone sharp, the freestyle note not sung at all.
    const GuideScoring s = judge(g, [&](double t) {
        if (t >= 2.5) return 0.0;
        return t >= 1.5 ? hz_of(65) : sung(g)(t);
    });
    EXPECT_FALSE(s.results[2].judged);
    EXPECT_EQ(guide_ultrastar_points(s, UltraStarLevel::MEDIUM), 10000);
    // Hard: the golden note's beats (twice the weight of the first note's) miss.
    EXPECT_EQ(guide_ultrastar_points(s, UltraStarLevel::HARD), std::lround(10000.0 / 3));
}

TEST(GuideScore, LiveHopsFinishEachNoteAtItsEnd) {
    const Guide g = three_notes();
    GuideScoring s;
    guide_scoring_start(s, g, {});
    const auto take = sung(g);
    int32_t done = 0;
    double t = HOP_S / 2;
    for (; t < 1.5; t += HOP_S)
        done += guide_scoring_add(s, t, take(t), t, 20000);
    EXPECT_EQ(done, 0);
    done += guide_scoring_add(s, t, take(t), t, 20000);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s.results[0].done);
    EXPECT_FALSE(s.results[1].done);
    for (; t < 2.0; t += HOP_S)
        guide_scoring_add(s, t, take(t), t, 20000);
    guide_scoring_finish(s); // the take stops in the second note: the third is not reached
    EXPECT_TRUE(s.results[1].done);
    EXPECT_FALSE(s.results[2].done);
    EXPECT_DOUBLE_EQ(guide_overall_score(s), 100);
    EXPECT_LT(guide_ultrastar_points(s, UltraStarLevel::EASY), 10000);
}

} // namespace
