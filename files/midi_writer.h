#pragma once
// Standard MIDI File writer: a note list as a type-0 file at one tempo, every note at its time.
#include <cstdint>
#include <string>

#include "engine/note.h"

constexpr uint16_t MIDI_TICKS_PER_QUARTER = 480;

struct MidiExportOptions {
    double bpm = 120;          // the one tempo of the file; quarter notes per minute
    int32_t beats_per_bar = 4; // time signature beats_per_bar/4
    int32_t key_fifths = 0;    // key signature, -7..7 (flats negative), major
    // Each note's cents as a pitch bend (bend range +-2 semitones, the General MIDI default)
    // sent before its note-on; off: every note sounds at its nearest semitone.
    bool pitch_bend = false;
    int32_t velocity = 100;
};

// The file's bytes, notes taken in onset order: a note that starts while an earlier one of the
// same key still sounds ends that one there. Lyrics become lyric events at their notes.
std::string midi_file_bytes(const NoteList& notes, const MidiExportOptions& options);
