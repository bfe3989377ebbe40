#pragma once
// Hand corrections of a note list: split, merge with the next, a new pitch, delete, each one
// step that undo takes back and redo makes again. The list stays in onset order.
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/note.h"

// A part of a split is at least this long, seconds.
constexpr double NOTE_EDIT_MIN_S = 0.02;
// Steps undo can take back.
constexpr size_t NOTE_EDIT_UNDO_DEPTH = 200;

struct NoteEdits {
    NoteList notes;
    std::vector<NoteList> undo; // the lists before each step, newest last
    std::vector<NoteList> redo; // the lists undone, newest last
};

// A new list to edit (the segmenter's notes): no history.
void note_edits_reset(NoteEdits& e, NoteList notes);
// Note i split at at_s into two of the same pitch; false when at_s does not leave both parts
// NOTE_EDIT_MIN_S long (or there is no note i).
bool note_split(NoteEdits& e, size_t i, double at_s);
// Note i and the next one as one note from i's onset to the next one's offset, at the pitch of
// the longer of the two; false without a next note.
bool note_merge_next(NoteEdits& e, size_t i);
// Note i at MIDI pitch midi (with its fraction); false when it is already there.
bool note_set_pitch(NoteEdits& e, size_t i, double midi);
bool note_delete(NoteEdits& e, size_t i);
bool note_undo(NoteEdits& e);
bool note_redo(NoteEdits& e);

// The note sounding at t_s whose pitch lies within tolerance semitones of midi, nearest in pitch
// first; -1 when none.
int note_at(const NoteList& notes, double t_s, double midi, double tolerance);
// The nearest semitone.
inline double snap_to_semitone(double midi) {
    return std::floor(midi + 0.5);
}
