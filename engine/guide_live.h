#pragma once
// The guide judged while a capture runs. The user-interface thread starts it before the
// capture thread runs (the notes on the capture's timeline); the capture thread follows the
// histories after each packet, feeding every hop whose pitch is final, and hears of each note
// as it is judged; the user-interface thread finishes it once the capture thread has ended.
#include <cstddef>
#include <cstdint>

#include "engine/guide_score.h"

// How a judged note is shown: hit (score from 70), close (from 35), missed.
enum class GuideGrade { HIT, CLOSE, MISSED };
constexpr double GUIDE_HIT_SCORE = 70, GUIDE_CLOSE_SCORE = 35;
GuideGrade guide_grade(const NoteScore& r);

// User-interface thread, before the capture starts: judge from hop first_hop on.
void guide_live_start(const Guide& timeline_guide, const GuideScoreOptions& options,
                      uint32_t first_hop);
// Capture thread: the hops that became final since the last call; done(i, score) for each
// note judged. Nothing when no judgement runs.
void guide_live_follow(void (*done)(size_t note, const NoteScore& score));
// User-interface thread, after the capture thread ended: the rest of the hops, the notes the
// take reached judged. Returns false when no judgement ran.
bool guide_live_finish();
// The judgement of the last capture (valid after guide_live_finish until the next start).
const GuideScoring& guide_live_scoring();
// No judgement runs and none is kept.
void guide_live_reset();
