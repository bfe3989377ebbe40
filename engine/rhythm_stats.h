#pragma once
// How a take's onsets sit on a grid: the mean signed offset (rushing below 0, dragging above),
// its spread, the share within the "on" band, a histogram of offsets in 5-ms bins, and the tempo
// drift: the played inter-onset intervals, each taken as a whole number of grid steps, fitted
// by a line over time (the change of the played tempo in BPM per minute).
#include <cstdint>
#include <vector>

#include "engine/onset.h"
#include "engine/rhythm_grid.h"

constexpr double RHYTHM_BIN_MS = 5.0;
constexpr int32_t RHYTHM_BINS = 41; // -102.5 .. +102.5 ms; the end bins take what lies beyond

struct RhythmStats {
    uint32_t count = 0;      // onsets judged
    double mean_ms = 0;      // mean signed offset
    double sd_ms = 0;        // standard deviation of the offsets
    double within_share = 0; // share with |offset| <= the on band
    double drift_bpm_per_min = 0;
    bool drift_known = false; // 8 intervals over 10 s at least, for the fit
    uint32_t bins[RHYTHM_BINS] = {};
};

// Offsets in ms of each onset from its nearest grid line, in the list's order.
std::vector<double> rhythm_offsets_ms(const OnsetList& onsets, const RhythmGrid& grid);
// The figures of onsets against grid; on_ms: the half-width of the "on" band.
RhythmStats rhythm_stats(const OnsetList& onsets, const RhythmGrid& grid, double on_ms);
// The histogram bin of an offset.
int32_t rhythm_bin(double offset_ms);
