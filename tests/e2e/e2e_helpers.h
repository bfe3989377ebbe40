#pragma once
// Pieces the end-to-end tests share: signals written as files, a second audio client playing
// into or recording from the private server, the capture entry of a server source, dialogs
// answered from a timer, and the control states the enabled-state checks read.
#include "tests/support/capture_entry.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class MainWnd;

namespace e2e {

// Raw interleaved stereo S16LE sine of seconds at rate, amplitude per channel.
std::string write_stereo_sine(const std::string& name, double hz, double seconds, int rate,
                              int16_t amplitude);
// A WAV file made by the ffmpeg command-line tool: a sine of hz for seconds, stereo at rate,
// at half of full scale.
std::string ffmpeg_sine_wav(const std::string& name, double hz, double seconds, int rate);
// Interleaved stereo S16LE samples of a raw file.
std::vector<int16_t> read_raw(const std::string& path);
// Samples of a 44-byte-header mono 16-bit WAV file, after checking its header; false if bad.
bool read_wav_samples(const std::string& path, std::vector<int16_t>& samples, uint32_t& rate);

// The device combo entry whose server source is source_name, or -1.
using test_support::capture_entry_of;

// Answers the next modal file dialog with path (accept) or cancels it when path is empty.
void answer_file_dialog(const QString& path);

// Zero crossings per second of one channel of stereo frames.
double crossings_per_second(const std::vector<int16_t>& stereo, int rate);
int peak(const std::vector<int16_t>& samples);

} // namespace e2e
