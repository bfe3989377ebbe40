#pragma once
// Puts the one analysis state back to a fresh start set up for rate: no recording buffer, idle
// flags, default threshold, counters at zero.
#include "engine/analysis_state.h"

#include <cstdlib>

inline void reset_analysis_state(int32_t rate) {
    std::free(analysis.recording);
    analysis.recording = nullptr;
    analysis.recording_capacity = RECORDING_STEP;
    analysis.recording_full = false;
    analysis.recorded_len = 0;
    analysis.recording_enabled = false;
    analysis.capturing = false;
    analysis.clear_requested = false;
    analysis.vol_threshold = 7000;
    analysis.ring_pos = 0;
    analysis.hop_fill = 0;
    analysis.hop_index = 0;
    analysis_setup(rate);
}
