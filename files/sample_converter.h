#pragma once
// The converter from whatever a decoder gives to 44100 Hz mono S16 (stereo is averaged), set up
// from the first frame and again whenever the frames' format, rate or channel layout change.
// Private to the decoder's sources.
#include <cstdint>
#include <functional>
#include <vector>

#include "files/av_handles.h"

// Takes a block of converted samples (len bytes); false when no more are wanted.
using SampleSink = std::function<bool(const int16_t* samples, uint32_t len)>;

class Converter {
  public:
    explicit Converter(SampleSink sink) : sink_(std::move(sink)) {}
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one frame and hands the result to the sink; returns an error (< 0) on a
    // conversion failure, 1 when the sink wants no more, 0 otherwise.
    int convert(const AVFrame* frame);
    // Drains the resampler's delayed samples into the sink.
    int flush();
    // The frame has the format, rate and layout the converter is set up for.
    bool matches(const AVFrame* frame) const;
    // Set up for a frame of the output rate: each sample converts on its own, with no history
    // carried from one call to the next.
    bool stateless() const;

  private:
    int configure(const AVFrame* frame);
    int deliver(const uint8_t** in, int in_count);

    SampleSink sink_;
    SwrPtr swr_;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
    std::vector<int16_t> out_;
};
