/*
 * Applies hand edits to a note list, with undo and redo built on copies of the whole list. An edit
 * checks its arguments first, then saves the list through remember, then changes it, so a refused
 * edit leaves both notes and history as they were. Undo and redo move whole lists between the two
 * stacks and the current one.
 */
#include "engine/note_edit.h"

#include <cmath>

namespace {

// Keeps the list before a step for undo; a new step forgets what was undone.
void remember(NoteEdits& e) {
    e.undo.push_back(e.notes);
    // The oldest list goes first: step 201 drops the one from before step 1.
    if (e.undo.size() > NOTE_EDIT_UNDO_DEPTH) e.undo.erase(e.undo.begin());
    e.redo.clear();
}

} // namespace

void note_edits_reset(NoteEdits& e, NoteList notes) {
    e.notes = std::move(notes);
    e.undo.clear();
    e.redo.clear();
}

bool note_split(NoteEdits& e, size_t i, double at_s) {
    if (i >= e.notes.size()) return false;
    const Note n = e.notes[i];
    // The negated form also refuses a NaN at_s, for which both comparisons are false.
    if (!(at_s - n.onset_s >= NOTE_EDIT_MIN_S && n.offset_s - at_s >= NOTE_EDIT_MIN_S))
        return false;
    remember(e);
    Note second = n;
    second.onset_s = at_s;
    second.lyric.clear();
    e.notes[i].offset_s = at_s;
    e.notes.insert(e.notes.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
    return true;
}

bool note_merge_next(NoteEdits& e, size_t i) {
    if (i + 1 >= e.notes.size()) return false;
    remember(e);
    Note& a = e.notes[i];
    const Note& b = e.notes[i + 1];
    // Must come before a.offset_s grows, which would lengthen a; at equal lengths a keeps its
    // pitch.
    if (b.duration_s() > a.duration_s()) a.midi = b.midi;
    a.offset_s = std::max(a.offset_s, b.offset_s);
    a.flags |= b.flags;
    if (a.lyric.empty()) a.lyric = b.lyric;
    e.notes.erase(e.notes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return true;
}

bool note_set_pitch(NoteEdits& e, size_t i, double midi) {
    if (i >= e.notes.size() || e.notes[i].midi == midi || !std::isfinite(midi)) return false;
    remember(e);
    e.notes[i].midi = midi;
    return true;
}

bool note_delete(NoteEdits& e, size_t i) {
    if (i >= e.notes.size()) return false;
    remember(e);
    e.notes.erase(e.notes.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

bool note_undo(NoteEdits& e) {
    if (e.undo.empty()) return false;
    e.redo.push_back(std::move(e.notes));
    e.notes = std::move(e.undo.back());
    e.undo.pop_back();
    return true;
}

bool note_redo(NoteEdits& e) {
    if (e.redo.empty()) return false;
    e.undo.push_back(std::move(e.notes));
    e.notes = std::move(e.redo.back());
    e.redo.pop_back();
    return true;
}

int note_at(const NoteList& notes, double t_s, double midi, double tolerance) {
    int best = -1;
    double best_distance = tolerance;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (t_s < n.onset_s || t_s >= n.offset_s) continue;
        const double d = std::fabs(n.midi - midi);
        // With <= the tolerance itself still counts and a later note wins a tie: for midi 61 and
        // tolerance 1, sounding notes 60 then 62 give the 62.
        if (d <= best_distance) {
            best = static_cast<int>(i);
            best_distance = d;
        }
    }
    return best;
}
