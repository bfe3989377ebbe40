#pragma once
// Note names. Index i stands for e^(LN_C1 + i * LN_SEMITONE) Hz, 0 is C1; its name is entry
// i mod 12 of the twelve names, its octave number i / 12 + 1. Two forms: padded to two
// characters for the readout and the graph ("C ", "C#"), unpadded for the analyser's CSV ("C4").
#include <cstdint>
#include <string>

// Two characters, the natural notes padded with a blank ("C ", "C#", ...); index taken mod 12
// into 0..11.
const char* note_name_padded(int32_t index);

// Octave number of a note index: index / 12 + 1 (integer division).
inline int32_t note_octave(int32_t index) {
    return index / 12 + 1;
}

// Graph label of a note: "%s%d" of the padded name and octave cut to 3 characters ("A 4", "C#1"
// for octave 11).
std::string note_label(int32_t index);

// Index of the note nearest to a frequency; 0 or below (C1 or lower) for a value that is not a
// positive finite number.
int32_t nearest_note_index(double hz);

// The nearest note of hz with its octave and no padding ("A4", "A#4"); empty when there is none:
// hz not a positive finite number, or the nearest note below C#1.
std::string note_name_unpadded(double hz);
