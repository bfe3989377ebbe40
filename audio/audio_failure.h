#pragma once
// Reports an error of the audio backend: its failure code and the sound system's own text, at
// the session's site number.
#include <cstdint>

void report_audio_failure(int error, int32_t site);
// Whether a stream's failure is the loss of the connection to the sound system (a server that
// ended), not of the stream's device.
bool audio_connection_lost(int error);
