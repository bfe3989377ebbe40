#pragma once
// The practice playback's input: a span of the recording played once or looped, with a short
// crossfade into the loop's start at every seam, and the clock that says which recording frame
// output frame t sounds at a given speed. Exact in frames: the loop is end - begin frames long
// and position t * speed is taken afresh at every frame, so nothing drifts over many loops.
#include "audio/time_stretch.h"

#include <cstdint>

// Longest crossfade at a seam, in seconds of what is heard.
constexpr double SEAM_FADE_SECONDS = 0.010;

struct PracticeSpan {
    uint32_t begin = 0; // first frame
    uint32_t end = 0;   // one past the last frame
    bool loop = false;
};

// Frames of the crossfade at the seam of a loop of len frames at speed: 10 ms of output at most,
// at most half the loop.
uint32_t seam_fade_frames(int32_t rate, double speed, uint32_t len);

// Recording frame sounded at output frame t (unwrapped offset t * speed from the span's begin,
// wrapped into the loop).
uint32_t practice_frame_at(const PracticeSpan& span, double speed, uint64_t t);

class PracticeSource final : public StretchInput {
  public:
    // samples[0 .. len) is the recording; the span must lie inside it (begin < end <= len).
    PracticeSource(const int16_t* samples, uint32_t len, const PracticeSpan& span, uint32_t fade);
    void read(float* out, size_t n) override;
    // The next sample as a 16-bit value (the plain path that needs no stretcher).
    int16_t next();
    // Whether a span played once has been read to its end.
    bool finished() const;

  private:
    float value(uint64_t k) const;

    const int16_t* samples;
    PracticeSpan span;
    uint32_t fade;
    uint64_t read_count = 0; // samples of the sequence read so far
};
