#pragma once
// The analyser's onset output: the onsets of the decoded recording as CSV
// ("time_s,strength,kind"), with a grid also the nearest grid line and the offset from it
// ("time_s,strength,kind,grid_s,offset_ms").
#include <cstdint>

#include "engine/rhythm_grid.h"

struct OnsetsRequest {
    bool with_grid = false;
    RhythmGrid grid;
};

// Detects the onsets of recording[0 .. n) (the analysis set up, the method chosen) and prints
// them. 0.
int run_onsets_command(const OnsetsRequest& request, uint32_t n);
