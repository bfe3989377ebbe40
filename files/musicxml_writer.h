#pragma once
// MusicXML writer: a note list quantised to a beat grid, as one part in partwise form.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/note.h"

struct ScoreGrid {
    double bpm = 120;           // beats (quarter notes) per minute
    double first_beat_s = 0;    // the instant of the first bar line, at or before the first note
    int32_t beats_per_bar = 4;  // time signature beats_per_bar/4
    int32_t key_fifths = 0;     // -7..7, flats negative, major
    int32_t steps_per_beat = 4; // quantisation: 4 is a sixteenth, 2 an eighth, 1 a quarter
    std::string title;
};

// A note's onset and offset in grid steps from the first bar line (the nearest step each; a
// note keeps at least one step, and an onset before the grid starts at step 0).
struct QuantisedNote {
    int64_t start;
    int64_t end;
    int32_t key; // MIDI key
    std::string lyric;
};
std::vector<QuantisedNote> quantise_notes(const NoteList& notes, const ScoreGrid& grid);

// The document's bytes (UTF-8). Notes are quantised as above; one that would overlap the next
// is cut where the next begins, and one left with no duration is dropped. Notes across bar
// lines are tied; rests fill the gaps; the last bar is filled with rests.
std::string musicxml_bytes(const NoteList& notes, const ScoreGrid& grid);
