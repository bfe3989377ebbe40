#pragma once
// A guide: the target melody read from a score or a song file, with the file's tempo map, meter,
// key and the parts it offers. Times are seconds from the file's start.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/note.h"

constexpr double GUIDE_DEFAULT_BPM = 120.0; // a file without a tempo
constexpr int32_t GUIDE_PICK_PART = -1;     // read the part with the most notes

struct GuideTempo {
    double time_s = 0;
    double bpm = GUIDE_DEFAULT_BPM; // quarter notes per minute from time_s on
};

struct GuideMeter {
    double time_s = 0;
    int32_t beats = 4;
    int32_t beat_type = 4;
};

struct GuideKey {
    double time_s = 0;
    int32_t fifths = 0; // sharps (> 0) or flats (< 0)
    bool minor = false;
};

struct GuidePart {
    std::string name;
    int32_t notes = 0;
    bool percussion = false; // never picked on its own
};

struct Guide {
    NoteList notes;                // the chosen part's melody: onset order, no two overlapping
    std::vector<GuideTempo> tempo; // at least one entry, the first at 0
    std::vector<GuideMeter> meter; // at least one entry, the first at 0
    std::vector<GuideKey> key;     // may be empty
    std::vector<GuidePart> parts;  // every part the file offers
    int32_t part = 0;              // the index in parts of the one read
    double beat_origin_s = 0;      // where the first beat falls (a song file's gap)
};

// The part with the most notes, percussion only when nothing else has notes; -1 when no part
// has notes.
int32_t guide_pick_part(const std::vector<GuidePart>& parts);

// Sorts by onset, keeps the top note of notes that start together, ends a note where the next
// one starts and drops notes of no length.
void guide_make_monophonic(NoteList& notes);

// Fills an empty tempo or meter list with the defaults (120 BPM, 4/4 at 0) and puts an entry
// at 0 before a first one that starts later.
void guide_complete_maps(Guide& guide);

// The tempo in force at the guide's start.
double guide_start_bpm(const Guide& guide);
