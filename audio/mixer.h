#pragma once
// The playback and click mixer: fills each render block with the recording (during playback)
// and the metronome click on the beat grid, moves play_pos, makes the graph follow the playback
// and ends the playback at the end of the recording. Plain C++, no audio interface.
//
// Blocks are mixed on the server's main-loop thread (and once on the starting thread for the
// first block of a start); the two hooks run on the render thread. Settings and view fields are
// read at each block without a lock.
#include "audio/audio_events.h"

#include <atomic>
#include <cstdint>

// Frame rate of the render stream: all click timing counts in frames of this rate.
extern int32_t render_rate;
// The click sound (mono 16-bit); click_len 0 means no click sound.
extern const int16_t* click_samples;
extern int32_t click_len;
// Next click sample to play; -1 = no click since the last start or stop of the render thread.
extern std::atomic<int32_t> click_pos;
// Frames played since the last playback redraw.
extern uint32_t play_redraw_count;

// Its hooks, mixer_playback_redraw and mixer_end_of_playback, are in audio/audio_events.h.

// Fills n interleaved stereo frames; true when the block is audible (recording or click),
// false when it is silent and its contents were not necessarily written.
bool mix_block(int16_t* frames, uint32_t n);
// Hooks due after a block.
struct MixerEvents {
    bool redraw = false;          // mixer_playback_redraw
    bool end_of_playback = false; // mixer_end_of_playback; no block follows
};
// After a block of n frames was handed over: moves play_pos, makes the graph follow, ends the
// playback at the end of the recording, and says which hooks are due without calling them.
MixerEvents advance_block(uint32_t n);
// Calls the due hooks (redraw first); false when the playback ended.
bool run_mixer_events(const MixerEvents& due);
// advance_block and run_mixer_events in one; false when the render thread is to end.
bool finish_block(uint32_t n);
