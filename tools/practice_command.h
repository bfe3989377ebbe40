#pragma once
// The command-line tool's practice track: a span of the decoded recording stretched and
// transposed into a WAV file.
#include <string>

#include "audio/time_stretch.h"

struct PracticeOptions {
    StretchParams params;
    double from_seconds = 0;
    double to_seconds = -1; // -1: the end of the recording
    std::string wav_out;
};

// Renders analysis.recording[from .. to) of its len decoded samples (at DECODE_RATE) and saves it
// to wav_out. 0 when saved; 1 with a message on standard error when the span lies outside the
// recording or the save failed (nothing is written then).
int run_practice_command(const PracticeOptions& o, uint32_t len);
