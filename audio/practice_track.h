#pragma once
// The practice track: a span of a recording stretched and transposed offline through the same
// stretcher and source as the practice playback.
#include "audio/time_stretch.h"

#include <cstdint>
#include <vector>

// samples[begin .. end) at speed and transposition: round((end - begin) / speed) samples.
std::vector<int16_t> render_practice_track(const int16_t* samples, uint32_t begin, uint32_t end,
                                           int32_t rate, const StretchParams& params);
