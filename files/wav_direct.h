#pragma once
// Reading a plain 16-bit PCM WAV file at 44100 Hz straight into the recording on several threads
// (private to the decoder's sources): the samples the decoder would give (mono as it is, stereo
// as (left + right + 1) >> 1, the converter's average), without a packet per 4 KiB.
#include <cstdint>
#include <string>

#include "files/audio_decoder.h"
#include "files/av_handles.h"
#include "files/renderer_dst.h"

// Where the samples of a plain WAV file lie.
struct WavData {
    uint64_t offset = 0; // of the first frame in the file
    uint64_t frames = 0; // whole frames the decoder reads
    int channels = 0;    // 1 or 2
};

// The opened file is a WAV of 16-bit PCM at 44100 Hz, mono or stereo, whose one stream the
// decoder takes as that (not a compressed stream carried in PCM), and whose chunks this reader
// finds where the demuxer found them; false for anything else (the decoder then reads it).
bool wav_direct_suits(AVFormatContext* format, int stream, const std::string& path, WavData& out);

// Converts the data into sink on `threads` threads. progress, when given, gets the part done
// on the calling thread as blocks finish. False when the file could not be read as far as its
// header said, or progress asked to stop: the sink's bytes are then void and the caller decodes
// the file instead (where a stop request stops at once).
bool wav_direct_read(const std::string& path, const WavData& data, unsigned threads,
                     CRendererDst& sink, const DecodeProgress& progress);
