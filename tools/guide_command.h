#pragma once
// The command-line tool's guide commands: a guide file printed as read, and a file judged
// against a guide note by note.
#include <cstdint>
#include <string>

#include "engine/guide_score.h"

struct GuideCommand {
    std::string guide;
    int32_t part = GUIDE_PICK_PART;
    GuideScoreOptions score;
    bool ultrastar = false;
    UltraStarLevel level = UltraStarLevel::MEDIUM;
};

// Prints "onset_s,offset_s,midi,lyric" per note of the guide; 0, or 1 when it cannot be read.
int run_guide_notes(const GuideCommand& c);
// Decodes file, analyses it (threshold, the pitch method already chosen) and prints one CSV
// row per guide note, or "score<TAB>N" for the game-style rule; a summary line goes to
// standard error. 0, or 1 when the guide or the file cannot be read.
int run_guide_score(const GuideCommand& c, const std::string& file, int32_t threshold);
