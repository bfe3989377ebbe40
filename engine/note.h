#pragma once
// One note: a guide note read from a file, a note segmented from a take and a note written to an
// export are this same value. Times are seconds on the take's timeline (0 is the first sample of
// the capture or file); the pitch is a MIDI number whose fraction carries the cents (69.12 is A4
// +12 cents in equal temperament at the reference pitch).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

enum NoteFlag : uint32_t {
    NOTE_GOLDEN = 1u << 0,       // counts double in a game-style score
    NOTE_FREESTYLE = 1u << 1,    // not judged
    NOTE_RAP = 1u << 2,          // judged for timing only
    NOTE_PHRASE_START = 1u << 3, // the first note of a lyric line (a song file's line break)
};

struct Note {
    double onset_s = 0;
    double offset_s = 0;
    double midi = 0;
    std::string lyric;
    uint32_t flags = 0;

    double duration_s() const { return offset_s - onset_s; }
    // The nearest MIDI note and the signed cents from it (-50 <= cents < 50).
    int32_t midi_note() const { return static_cast<int32_t>(std::floor(midi + 0.5)); }
    double cents() const { return (midi - midi_note()) * 100.0; }
};

using NoteList = std::vector<Note>;

// The note of a list in onset order that sounds at t_s, or null; cursor remembers where the last
// call stopped, so calls with rising times walk the list once.
inline const Note* note_sounding_at(const NoteList& notes, double t_s, size_t& cursor) {
    while (cursor < notes.size() && notes[cursor].offset_s <= t_s)
        ++cursor;
    if (cursor < notes.size() && notes[cursor].onset_s <= t_s) return &notes[cursor];
    return nullptr;
}
