#pragma once
// The capture thread's graph frame. When the view is as the last live frame left it except for
// newer hops (same size, scales, vertical position, key, label mode, rhythm, threshold, rate,
// and no history wrap), the data columns move left by the columns the new hops take and only
// the columns whose pixels differ are drawn again: the new ones at the right, the one the
// curve joins, and those whose hop changed under the column-to-hop rounding. Anything else
// draws the whole frame. Either way the image is pixel for pixel the full frame.
//
// The image lives in a buffer wider than itself, so moving the columns is a change of the
// image's start address, not a copy; the strip of note labels is put back from the last full
// frame. Columns are compared by what decides their pixels (bar length, beat line, curve
// segments in and out with their rows), kept per column from the last frame; per-hop values
// (bar, log frequency, row) are cached by hop and checked against the histories each frame, so
// an older hop whose pitch arrives later is drawn when it does.
#include <cstdint>

struct SharedImage;

// With graph_mutex held: the frame with hop newest in the rightmost column, no playback line.
// Records the changed area in graph_damage.
void live_graph_frame(int32_t newest);

// Forgets the last live frame, so the next one is drawn whole. With graph_mutex held.
void live_graph_forget();

// With graph_mutex held: whether graph_image is a live frame in a buffer the X server shares,
// and where it lies in it.
bool live_graph_shared_image(SharedImage& image);
