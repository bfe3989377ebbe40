#pragma once
// The precise method's part of the end of a hop: observe the newest samples, step the tracker,
// and write the value it decides into the history slot of the hop that value describes.
#include <cstdint>

#include "engine/precise_pitch.h"

// Observation of the newest samples of the analysis ring (ring_pos is the oldest).
void precise_observe_ring(PreciseWork& work, PreciseFrame& out);
// Hop `hop` has ended with its level stored: its own pitch entry becomes pending (0.0 below the
// threshold, else NaN), and the value decided now goes to hop - PRECISE_LATENCY_HOPS, 0.0 when
// that hop's level is below the threshold (in automatic mode: below the one it met itself).
// Does not move hop_index.
void precise_store_hop(uint32_t hop, const PreciseFrame& frame, int32_t threshold);
// Starts the tracker over: the timeline begins again (clear, file analysis, method switch).
void precise_restart();
