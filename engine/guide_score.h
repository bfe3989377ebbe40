#pragma once
// A take judged against a guide, note by note, from its pitch values at the instants they
// describe (on the capture's timeline; with the latency compensation on, a note sung with the
// heard clicks lands on its place there). Hops come in time order, one at a time, so a capture
// can be judged as it runs: each note's figures are final once a hop at or past its end came.
//
// Per note, over its judged span (the note less a margin at each end, where the estimator's
// window straddles two notes):
//   voiced %        hops with a pitch / hops in the span
//   within N c %    voiced hops within +-N cents of the target / voiced hops (N = 10, 25, 50)
//   median cents    the median signed deviation of the voiced hops
//   held %          hops within +-50 cents / hops in the span
//   onset ms        the first hop (from shortly before the note, not before the middle of the
//                   note before it, nor before its end when it has the same pitch) that starts
//                   a run of hops within +-50 cents, minus the note's start; when the hops just
//                   before it are off the target (or have no pitch) and their level rises (an
//                   attack, its start quieter than the pitch threshold or under the tail of the
//                   note before), the onset is where that rise starts
//   vibrato         rate (Hz) and extent (+- cents) of a 3-9 Hz sinusoid over the span, when
//                   one explains most of its variation
//   score           100 x (hops within +-25 c + half the hops within 25-50 c) / hops in span;
//                   a rap note 100 x voiced share; freestyle notes are not judged
// The overall figure is the mean score of the judged notes. With octave_free every deviation
// is folded into -600..+600 cents first.
//
// The game-style rule (ultrastar_points): a note of n beats (a beat is a sixteenth note of the
// tempo) hits a beat when the median pitch of the beat's voiced hops, rounded to a semitone
// (and, with octave_free, folded to within +-6 semitones), lies within 2 / 1 / 0 semitones of
// the target for easy / medium / hard; a rap note's beat hits when voiced. 9000 points share
// the beats (golden notes count double), 1000 the lines (the hit share of each line's beats).
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/guide.h"
#include "engine/tuning.h"

constexpr double GUIDE_EDGE_MARGIN_S = 0.06;    // at most this much of each note end is not judged
constexpr double GUIDE_EDGE_MARGIN_SHARE = 0.2; // nor more than this share of the note per end
constexpr double GUIDE_ONSET_LEAD_S = 0.25;     // an onset is searched from this long before
constexpr int32_t GUIDE_ONSET_RUN_HOPS = 3;     // hops in a row that make an onset
constexpr double GUIDE_ATTACK_MAX_S = 0.12;     // an attack is followed back at most this far

enum class UltraStarLevel { EASY = 2, MEDIUM = 1, HARD = 0 }; // semitones of tolerance

struct GuideScoreOptions {
    bool octave_free = false;
    Tuning tuning; // where each target pitch lies (reference, temperament)
};

struct NoteScore {
    bool judged = false; // false for freestyle notes
    bool done = false;   // the take has passed the note's end
    int32_t hops = 0, voiced = 0, within10 = 0, within25 = 0, within50 = 0;
    double median_cents = NAN, onset_ms = NAN;
    double vibrato_hz = NAN, vibrato_cents = NAN;
    double score = NAN; // 0-100
    // The game-style rule's beats of this note, hit at each tolerance (index UltraStarLevel).
    int32_t beats = 0;
    int32_t beats_hit[3] = {0, 0, 0};

    double voiced_pct() const { return hops ? 100.0 * voiced / hops : NAN; }
    double within_pct(int32_t n) const { return voiced ? 100.0 * n / voiced : NAN; }
    double held_pct() const { return hops ? 100.0 * within50 / hops : NAN; }
};

struct GuideScoring {
    NoteList notes;
    std::vector<double> beat_s;      // per note: the game-style beat length
    std::vector<double> search_from; // per note: where its hops (and its onset search) start
    std::vector<bool> line_start;
    GuideScoreOptions options;
    std::vector<NoteScore> results;
    // Hops of the notes not yet done: (instant, cents from the target, or NAN when unvoiced).
    struct Sample {
        double t, cents;
        double level_t; // the instant the hop's level describes (the hop's middle)
        uint16_t level;
    };
    std::vector<std::vector<Sample>> pending;
    size_t first_open = 0;
    double last_t = -INFINITY;
};

// A fresh judgement of a take against the guide's notes.
void guide_scoring_start(GuideScoring& s, const Guide& guide, const GuideScoreOptions& options);
// One hop: the instant its pitch value describes and the value (Hz; not above 0 is no pitch),
// the instant of its level (the hop's middle) and the level. Hops before the previous one's
// instant are ignored. Returns how many notes became done.
int32_t guide_scoring_add(GuideScoring& s, double instant_s, double hz, double level_s,
                          uint16_t level);
// The take has ended: every note it reached (its start at or before the last hop) and that is
// not yet done is judged with what came; the notes after stay not done.
void guide_scoring_finish(GuideScoring& s);

// The mean score of the judged, done notes (NAN when there is none).
double guide_overall_score(const GuideScoring& s);
// The game-style total, 0-10000, over every judged note (one not reached hits no beat).
int32_t guide_ultrastar_points(const GuideScoring& s, UltraStarLevel level);

// The cents of hz from a target pitch (a MIDI number) in the options' tuning, folded into
// -600..600 when asked.
double guide_cents_from(double hz, double midi, const GuideScoreOptions& options);
