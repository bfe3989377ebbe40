// Note names: the graph's labels, the nearest note of a frequency, and the analyser's unpadded
// names, which name the same notes as the readout.
#include "engine/note_names.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(NoteNames, LabelsAndNearestNotes) {
    struct Case {
        int32_t index;
        const char* label;
    } cases[] = {{0, "C 1"},   {24, "C 3"},  {45, "A 4"},  {46, "A#4"},
                 {107, "B 9"}, {108, "C 1"}, {121, "C#1"}, {-1, "B 1"}};
    for (auto c : cases)
        EXPECT_EQ(note_label(c.index), c.label) << c.index;
    EXPECT_EQ(nearest_note_index(440.0), 45);
    EXPECT_EQ(nearest_note_index(32.703), 0);
    EXPECT_EQ(nearest_note_index(0.0), 0);
    EXPECT_EQ(nearest_note_index(std::nan("")), 0);
    EXPECT_EQ(nearest_note_index(-3.0), 0);
}

TEST(NoteNames, UnpaddedNamesTheNearestNoteAsTheReadoutDoes) {
    struct Case {
        double hz;
        const char* name;
    };
    const Case cases[] = {
        {440.0, "A4"}, {466.16, "A#4"}, {82.41, "E2"},  {34.65, "C#1"}, {261.63, "C4"},
        {452.0, "A4"}, {453.5, "A#4"},  {32.70, ""},    {30.0, ""},     {0.0, ""},
        {-440.0, ""},  {NAN, ""},       {INFINITY, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(note_name_unpadded(c.hz), c.name) << c.hz;
}

} // namespace
