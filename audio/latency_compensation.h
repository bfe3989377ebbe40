#pragma once
// Latency compensation of the metronome during a capture. A click leaves the speaker after the
// output path's delay, and what the player plays in answer reaches the analysis after the input
// path's; so that a note played with the heard click lands on its grid line, the mixer places
// every click ahead of its grid position by that round trip: the part the sound system reports
// for the two streams plus the calibrated extra (settings.latency_ms) it cannot see.
//
// The reported part is measured on the capture thread from the render stream's delay until its
// newest written frame is heard and the capture stream's delay since its newest delivered frame
// was taken, less how far the written frames run ahead of the delivered ones. On a monitor of
// the output itself (nothing physical in between) it is about zero.
#include <atomic>
#include <cstdint>
#include <optional>

// Frames the mixer places the clicks ahead of the grid while capturing; 0 during playback.
extern std::atomic<int32_t> click_lead_frames;

// Capture start (before the first block is mixed): the lead is the calibrated extra until the
// streams report their delays; play_pos is the timeline position of the first frame.
void click_lead_start(uint32_t play_pos, int32_t rate);
// The timeline position of the current (or last) capture's first frame.
uint32_t capture_timeline_start();
// Delivery thread: frames the capture stream delivered to the session.
void click_lead_delivered(uint32_t frames);
// Whether the mixer reads the lead now: compensation on and the metronome sounding. The capture
// thread measures only then (each measurement asks the sound system ten times); a lead turned
// on mid-capture is the calibrated extra until the next measurement.
bool click_lead_wanted();
// Capture thread: measures the reported round trip and follows it. A change smaller than
// 2 ms is left alone, so that the clicks keep an exact spacing on a steady system; a larger one
// is taken when the next measurement (about a quarter second later) agrees with it.
void click_lead_follow();
// The round trip the sound system reports, in frames, during a capture with a running output;
// nothing while a stream has no timing yet.
std::optional<int64_t> reported_round_trip_frames();
