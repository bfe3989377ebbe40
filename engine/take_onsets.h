#pragma once
// The onsets of the analysis' own take: the onset detector fed hop by hop with the hop's samples
// and the newest final pitch value, behind a capture (analysis_end_hop) and over a recording
// (the offline pass), in the same order both ways, so a capture and its file give the same bits.
#include <cstdint>

#include "engine/onset.h"
#include "engine/onset_detector.h"

// Onsets a capture keeps: the newest this many are readable.
constexpr uint32_t LIVE_ONSET_CAPACITY = 65536;

// A detector for the analysis' rate and pitch method (the instant its pitch values describe).
void take_onsets_reset(OnsetDetector& d);
// Hop `hop` has ended: its samples (hop_size of them, in two parts when they wrap round a ring),
// then the pitch of the hop whose value became final with it, if any.
void take_onsets_feed_hop(OnsetDetector& d, uint32_t hop, const int16_t* first, uint32_t first_len,
                          const int16_t* second, OnsetList& out);
// The onsets of recording[0 .. n): the streamed offline pass on `threads` threads.
OnsetList take_onsets_of_recording(uint32_t n, unsigned threads);

// The live onsets of the capture: published by the capture thread, read by any thread.
// live_onset_count() with acquire, then entries below it (the newest LIVE_ONSET_CAPACITY).
uint32_t live_onset_count();
Onset live_onset(uint32_t index);
// Called by analysis_end_hop on the capture thread (and the sample-by-sample pass).
void live_onsets_end_hop(uint32_t hop);
// The onsets of the analysed recording (after a file's offline pass) as the live list: the
// detector over the recording's hops below hop_index and their pitch values in the histories
// (hops the history no longer holds count as unvoiced).
void live_onsets_from_recording();
// The live timeline starts over (set-up, clear, a new pass): no onsets, a fresh detector.
void live_onsets_restart();
