#pragma once
// The WAV file of the recording: a 44-byte RIFF/WAVE header for 16-bit mono PCM, then the
// samples.
#include <cstdint>
#include <string>

#include "engine/wav_header.h"

// Sites of the writer's checks.
constexpr int32_t SITE_WAV_CREATE = 2597;
constexpr int32_t SITE_WAV_RIFF = 2630;
constexpr int32_t SITE_WAV_FORMAT = 2638;
constexpr int32_t SITE_WAV_DATA_HEAD = 2646;
constexpr int32_t SITE_WAV_SAMPLES = 2654;

// Writes analysis.recording[0 .. recorded_len) to path, replacing any file there. The header
// declares the analysis state's sample rate (44100 when it is not set up), the rate the samples
// were taken at. The file is written beside the target and renamed over it when complete (a
// symbolic link is written through: the file it names is replaced). Writes the header in its
// three pieces and then the samples; the first failure is reported with its site and the errno
// text (a failed flush or close as the samples, a failed rename as the create) and returns false,
// leaving the target as it was and no temporary file. Returns true when the file is in place.
bool save_recording_to(const std::string& path);
// The same for samples[0 .. len) at rate.
bool save_samples_to(const std::string& path, const int16_t* samples, uint32_t len, uint32_t rate);
