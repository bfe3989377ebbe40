#pragma once
// Decoding of an audio file into the recording buffer as 44100 Hz mono signed 16-bit samples.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/analysis_state.h"

// Sites of the decoder's checks, named for the step of the decode that they guard.
constexpr int32_t SITE_OPEN_SOURCE = 2796;     // the file cannot be opened
constexpr int32_t SITE_CONSTRUCT_SINK = 2804;  // no recording buffer to decode into
constexpr int32_t SITE_RENDER_STREAM = 2838;   // no audio stream, or nothing that decodes it
constexpr int32_t SITE_SET_FORMAT = 2945;      // conversion to 44100 Hz mono 16-bit fails
constexpr int32_t SITE_WAIT_COMPLETION = 2989; // reading stopped early on an I/O error

// Decodes the whole of path into analysis.recording from offset 0 and returns the byte count.
// Every failure is reported through report_failure with its site and yields 0, except a read
// error in mid-stream, which is reported and keeps what was decoded until then. The recording
// stops at capacity_max bytes with one report (the tests lower the limit).
// progress, when given, is called after every packet read with the part of the file read so far
// (0 to 1; 0 throughout when the input's size is unknown), on the decoding thread; when it
// returns false the decode stops there (no report) and returns what it has decoded.
// threads above 1 read a plain 16-bit WAV file at 44100 Hz directly (files/wav_direct.h) and
// decode a stream whose codec allows it in segments (files/segmented_decode.h) on that many
// threads, with the same samples, reports and result (a report of the recording's growth may
// then come from one of those threads); other streams decode on the calling thread, as with
// threads 1.
using DecodeProgress = std::function<bool(double fraction)>;
uint32_t decode_audio_file(const std::string& path, uint32_t capacity_max = RECORDING_CAPACITY_MAX,
                           const DecodeProgress& progress = {}, unsigned threads = 1);
