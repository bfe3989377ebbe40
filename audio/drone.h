#pragma once
// The drone: a steady reference tone mixed into the render stream like the click (so it sounds
// while the stream runs: during a capture and a playback). A soft organ-like timbre, the
// fundamental with its second and third partials at a third and a sixth of its amplitude. The
// user-interface thread sets the frequency and the level; the render thread mixes, keeping the
// phase from block to block so a held drone has no clicks.
#include <atomic>
#include <cstdint>

// Peak amplitude of the drone at volume 100 (of the 16-bit range); volumes scale it linearly.
constexpr double DRONE_FULL_SCALE = 16000.0;

// The tone to sound: hz 0 (or volume 0) is silence. Any thread.
void drone_set(double hz, int32_t volume_percent);
// Whether the drone sounds now.
bool drone_sounding();

// Mixes the drone into n interleaved stereo frames, adding to what is there (add) or writing
// over it; true when it sounded. Render thread.
bool drone_write(int16_t* frames, uint32_t n, int32_t rate, bool add);
