#pragma once
// CRendererDst: the block sink at the end of the decoder. It appends every block of 44100 Hz mono
// 16-bit samples to the analysis state's recording buffer from offset 0, growing the buffer in
// 1 MiB steps only when the next block would not fit, and counts the bytes it received.
//
// Growth never writes past the buffer: when the capacity cannot grow (the reallocation fails,
// or the next step would pass the limit that the 32-bit counters can hold) the sink takes what
// still fits, reports the failure once and refuses every later block.
#include <cstdint>

#include "engine/analysis_state.h"

class CRendererDst {
  public:
    // capacity_max: the largest recording capacity in bytes, a whole number of 1 MiB steps.
    explicit CRendererDst(uint32_t capacity_max = RECORDING_CAPACITY_MAX);

    // Appends one block; false once the sink is full (the rest of the stream is not wanted).
    bool receive(const void* data, uint32_t len);
    // Room for the next len bytes, grown and counted as receive grows and counts, for the
    // caller to fill in place before anyone reads the recording; at the limit len becomes what
    // still fits (reported as receive reports it). Null when nothing fits.
    void* claim(uint32_t& len);
    // The stream has ended; later blocks are refused.
    void end_of_stream() { ended_ = true; }

    uint32_t byte_count() const { return byte_count_; }
    bool full() const { return full_; }
    bool ended() const { return ended_; }

  private:
    bool grow_to(uint64_t needed);
    void stop(uint32_t code);

    uint32_t capacity_max_;
    uint32_t byte_count_ = 0;
    bool full_ = false;
    bool ended_ = false;
};
