#pragma once
// The key combo box's entries in combo order, each with its tonic's offset in semitones above C.
#include <array>

struct KeyEntry {
    const char* name; // UTF-8
    int offset;
};

inline constexpr std::array<KeyEntry, 12> KEY_LIST{{{"C", 0},
                                                    {"G", 7},
                                                    {"D", 2},
                                                    {"A", 9},
                                                    {"E", 4},
                                                    {"B", 11},
                                                    {"F", 5},
                                                    {"B♭", 10},
                                                    {"E♭", 3},
                                                    {"A♭", 8},
                                                    {"D♭", 1},
                                                    {"G♭/F#", 6}}};
