#pragma once
// A beat grid and where onsets fall on it: the tempo, the instant of one beat line and the
// lines per 4/4 bar (4 beats, 8 eighths, 12 eighth triplets, 16 sixteenths); for each onset the
// nearest line and the signed offset from it.
#include <cstdint>

struct RhythmGrid {
    double bpm = 120;
    double first_line_s = 0; // a beat line; the grid runs both ways from it
    int32_t lines_per_bar = 4;
};

// The subdivisions a grid may have (lines per 4/4 bar).
inline bool rhythm_subdivision_valid(int32_t lines) {
    return lines == 4 || lines == 8 || lines == 12 || lines == 16;
}

// Seconds between two lines.
inline double rhythm_line_spacing_s(const RhythmGrid& g) {
    return 60.0 / g.bpm * 4.0 / g.lines_per_bar;
}

// The grid line nearest to t (a tie goes to the earlier line).
double rhythm_nearest_line_s(const RhythmGrid& g, double t);
