#pragma once
// The hint that the input is too low for a pitch: sound is there, but every hop of a second or
// more stays under the level threshold, so no pitch is drawn and nothing says why. Shown in the
// empty pitch readout (readouts.h) until a hop reaches the threshold again.
#include <cstdint>

// Over the second of hops that ends with hop newest (live): every level under the threshold and
// the loudest at least a quarter of it.
bool input_too_low(int32_t newest);
// Over a whole recording just analysed: no hop reaches the threshold, and a second's worth of
// hops has at least a quarter of it.
bool recording_too_low();
