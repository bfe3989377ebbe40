// Hand corrections of a note list and their undo and redo.
#include <gtest/gtest.h>

#include "engine/note_edit.h"

namespace {

Note note(double on, double off, double midi) {
    Note n;
    n.onset_s = on;
    n.offset_s = off;
    n.midi = midi;
    return n;
}

std::vector<double> onsets(const NoteEdits& e) {
    std::vector<double> out;
    for (const Note& n : e.notes)
        out.push_back(n.onset_s);
    return out;
}

TEST(NoteEdit, StepsAndTheirUndo) {
    NoteEdits e;
    note_edits_reset(e, {note(0.0, 1.0, 60.1), note(1.0, 1.2, 62), note(1.5, 2.0, 64.3)});
    const NoteList original = e.notes;

    EXPECT_FALSE(note_split(e, 0, 0.01)); // would leave 10 ms
    EXPECT_FALSE(note_split(e, 0, 1.0));
    EXPECT_FALSE(note_split(e, 7, 0.5));
    ASSERT_TRUE(note_split(e, 0, 0.4));
    EXPECT_EQ(onsets(e), (std::vector<double>{0.0, 0.4, 1.0, 1.5}));
    EXPECT_EQ(e.notes[0].offset_s, 0.4);
    EXPECT_EQ(e.notes[1].midi, 60.1);

    // The longer note's pitch wins a merge.
    ASSERT_TRUE(note_merge_next(e, 1));
    EXPECT_EQ(onsets(e), (std::vector<double>{0.0, 0.4, 1.5}));
    EXPECT_EQ(e.notes[1].offset_s, 1.2);
    EXPECT_EQ(e.notes[1].midi, 60.1);
    EXPECT_FALSE(note_merge_next(e, 2));

    ASSERT_TRUE(note_set_pitch(e, 2, snap_to_semitone(63.7)));
    EXPECT_EQ(e.notes[2].midi, 64.0);
    EXPECT_FALSE(note_set_pitch(e, 2, 64.0)); // no change, no step
    ASSERT_TRUE(note_set_pitch(e, 2, 65.0));
    ASSERT_TRUE(note_delete(e, 0));
    EXPECT_EQ(onsets(e), (std::vector<double>{0.4, 1.5}));

    // Every step back, then forward again, then a new step clears what could be redone.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(note_undo(e)) << i;
    EXPECT_FALSE(note_undo(e));
    ASSERT_EQ(e.notes.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(e.notes[i].onset_s, original[i].onset_s);
        EXPECT_EQ(e.notes[i].offset_s, original[i].offset_s);
        EXPECT_EQ(e.notes[i].midi, original[i].midi);
    }
    ASSERT_TRUE(note_redo(e));
    ASSERT_TRUE(note_redo(e));
    EXPECT_EQ(onsets(e), (std::vector<double>{0.0, 0.4, 1.5}));
    ASSERT_TRUE(note_delete(e, 2));
    EXPECT_FALSE(note_redo(e));
}

TEST(NoteEdit, HitTestPrefersTheNearestPitch) {
    const NoteList notes = {note(0.0, 1.0, 60), note(0.5, 1.5, 61.2), note(2.0, 3.0, 70)};
    EXPECT_EQ(note_at(notes, 0.7, 61.0, 1.0), 1);
    EXPECT_EQ(note_at(notes, 0.7, 60.3, 1.0), 0);
    EXPECT_EQ(note_at(notes, 0.2, 62.0, 1.0), -1); // outside the tolerance
    EXPECT_EQ(note_at(notes, 1.7, 61.2, 1.0), -1); // nothing sounds then
    // The first note's offset is exclusive, and the second lies too far in pitch.
    EXPECT_EQ(note_at(notes, 1.0, 60.0, 1.0), -1);
}

} // namespace

namespace {

// The guide note a drone follows: the one sounding at each rising time, none in the gaps.
TEST(NoteSoundingAt, WalksTheListOnce) {
    const NoteList notes = {note(0.5, 1.0, 60), note(1.0, 1.5, 62), note(2.0, 2.5, 64)};
    size_t cursor = 0;
    const struct {
        double t;
        int midi; // -1: none
    } cases[] = {{0.0, -1}, {0.5, 60}, {0.99, 60}, {1.0, 62}, {1.7, -1}, {2.2, 64}, {3.0, -1}};
    for (const auto& c : cases) {
        const Note* n = note_sounding_at(notes, c.t, cursor);
        EXPECT_EQ(n ? n->midi_note() : -1, c.midi) << c.t;
    }
    EXPECT_EQ(cursor, notes.size());
}

} // namespace
