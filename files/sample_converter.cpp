// Conversion of decoded frames to 44100 Hz mono S16 with libswresample.
#include "files/sample_converter.h"

#include <cerrno>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "engine/analysis_state.h"

namespace {

constexpr int CHUNK = 65536; // samples per conversion call
// Highest source rate converted: twice the highest rate in common use (768 kHz). The
// resampler's set-up time grows with the ratio of the rates; a damaged header claiming a rate
// of a gigahertz would hold it for many seconds and gigabytes.
constexpr int MAX_INPUT_RATE = 1536000;

} // namespace

Converter::~Converter() {
    av_channel_layout_uninit(&in_layout_);
}

int Converter::convert(const AVFrame* frame) {
    if (!matches(frame)) {
        if (const int flushed = flush(); flushed != 0) return flushed;
        if (const int error = configure(frame); error < 0) return error;
    }
    return deliver(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
}

int Converter::flush() {
    if (!swr_) return 0;
    return deliver(nullptr, 0);
}

bool Converter::matches(const AVFrame* frame) const {
    return swr_ && frame->format == in_format_ && frame->sample_rate == in_rate_ &&
           av_channel_layout_compare(&frame->ch_layout, &in_layout_) == 0;
}

bool Converter::stateless() const {
    return swr_ && in_rate_ == DECODE_RATE;
}

int Converter::configure(const AVFrame* frame) {
    swr_.reset();
    av_channel_layout_uninit(&in_layout_);
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return AVERROR(EINVAL);
    if (frame->sample_rate > MAX_INPUT_RATE) return AVERROR(ERANGE);
    int error = av_channel_layout_copy(&in_layout_, &frame->ch_layout);
    if (error < 0) return error;
    AVChannelLayout source{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&source, frame->ch_layout.nb_channels);
    else if ((error = av_channel_layout_copy(&source, &frame->ch_layout)) < 0)
        return error;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    error = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, DECODE_RATE, &source,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                nullptr);
    av_channel_layout_uninit(&source);
    swr_.reset(raw);
    if (error >= 0) error = swr_init(swr_.get());
    if (error < 0) {
        swr_.reset();
        return error;
    }
    in_format_ = frame->format;
    in_rate_ = frame->sample_rate;
    return 0;
}

// Converts in pieces of at most CHUNK samples: a frame at a very low rate can stand for millions
// of output samples, of which the sink may take few. What does not fit a piece stays in the
// converter and comes out with the next call of no new input (a null input flushes at the end
// instead).
int Converter::deliver(const uint8_t** in, int in_count) {
    out_.resize(CHUNK);
    uint8_t* out = reinterpret_cast<uint8_t*>(out_.data());
    for (;;) {
        const int produced = swr_convert(swr_.get(), &out, CHUNK, in, in_count);
        if (produced < 0) return produced;
        if (produced > 0 && !sink_(out_.data(), static_cast<uint32_t>(produced) * 2)) return 1;
        if (produced < CHUNK) return 0;
        in_count = 0;
    }
}
