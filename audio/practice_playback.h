#pragma once
// Practice playback: the recording's loop span, speed and transposition the next 再生 plays with,
// and the running playback's source, stretcher and clock. With no loop and the plain speed and
// pitch nothing here runs and the playback is the plain one.
//
// The request is written on the user-interface thread while nothing plays; a start takes it in
// (practice_playback_begin, before the first block), and from then on the mixer's thread alone
// reads and moves the running state.
#include "audio/practice_source.h"
#include "audio/time_stretch.h"

#include <cstdint>

struct PracticeRequest {
    bool loop = false;
    uint32_t loop_begin = 0; // first frame of the loop
    uint32_t loop_end = 0;   // one past its last frame
    StretchParams stretch;
};

// What the next start plays with. Out-of-range values are clamped at the start.
extern PracticeRequest practice_request;

// Whether the request asks for anything but the plain playback.
bool practice_requested();

// At a start of playback from play_pos over len recorded frames at rate: takes the request in.
// False when the plain playback runs.
bool practice_playback_begin(const int16_t* samples, uint32_t len, uint32_t play_pos, int32_t rate);
// At a stop: the running state is dropped.
void practice_playback_end();

// Mixer thread, while a practice playback runs:
bool practice_playback_running();
// Fills n interleaved stereo frames.
void practice_write(int16_t* frames, uint32_t n);
// Moves the clock on by n output frames; returns the recording frame now sounding.
uint32_t practice_advance(uint32_t n);
// Whether a span played once has been played to its end.
bool practice_finished();
// The span playing, the speed, and the output frames played since the start.
const PracticeSpan& practice_span();
double practice_speed();
uint64_t practice_output_frames();
