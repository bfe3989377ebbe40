#pragma once
// Note indices: index i stands for e^(LN_C1 + i * LN_SEMITONE) Hz, 0 is C1; its name is entry
// i mod 12 of the twelve two-character names, its octave number i / 12 + 1.
#include <cstdint>

// Two characters, the natural notes padded with a blank ("C ", "C#", ...); index taken mod 12
// into 0..11.
const char* note_name(int32_t index);

// Octave number of a note index: index / 12 + 1 (integer division).
inline int32_t note_octave(int32_t index) {
    return index / 12 + 1;
}

// Index of the note nearest to a frequency; 0 or below (C1 or lower) for a value that is not a
// positive number.
int32_t nearest_note_index(double hz);
