#pragma once
// The canonical 44-byte RIFF/WAVE header of 16-bit mono PCM, built in memory: the one header of
// the saved recordings and of the metronome click. Pure bytes, no file access.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t WAV_HEADER_SIZE = 44;
using WavHeader = std::array<uint8_t, WAV_HEADER_SIZE>;

// The header for sample_count samples at rate Hz, all fields little-endian, in unsigned 32-bit
// arithmetic. trailing_chunk_bytes counts chunks that follow the samples (the click's LIST
// chunk); the RIFF size includes them.
WavHeader wav_header(uint32_t sample_count, uint32_t rate, uint32_t trailing_chunk_bytes = 0);
