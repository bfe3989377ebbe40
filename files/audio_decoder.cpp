// Audio file decoding with FFmpeg: libavformat opens the file (local files only, audio container
// formats only) and picks the best audio stream, libavcodec decodes it, libswresample converts
// every frame to 44100 Hz mono S16 (stereo is averaged) and is flushed at the end; each block goes
// in order to CRendererDst. A packet that does not decode is skipped, as players do; a file of
// which nothing decodes is reported as undecodable.
#include "files/audio_decoder.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "files/native_file.h"
#include "files/renderer_dst.h"

namespace {

constexpr int CHUNK = 65536; // samples per conversion call
// Highest source rate converted: twice the highest rate in common use (768 kHz). The
// resampler's set-up time grows with the ratio of the rates; a damaged header claiming a rate
// of a gigahertz would hold it for many seconds and gigabytes.
constexpr int MAX_INPUT_RATE = 1536000;

// path: the file the failure concerns, named at the end of the text; empty for none.
void report_av(int error, int32_t site, std::string_view path = {}) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    report_failure(static_cast<uint32_t>(error), site,
                   path.empty() ? std::string(text) : text_naming_file(text, path));
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

// The file must be a regular file that can be opened for reading: a folder fails to read, and
// a pipe or a device could block or never end.
int check_readable_file(const std::string& path) {
    const int error = native_check_regular_file(path);
    return error ? AVERROR(error) : 0;
}

// Container formats that hold their audio in the file itself. Playlists, concatenation lists,
// manifests and image sequences name further files or streams to open: any local file, a FIFO
// that blocks the open, a live list that is reloaded for ever, or the list itself without end.
// The format is found from the file's content, whatever its name, so the check is on the probed
// format, before any header is read.
constexpr const char* AUDIO_CONTAINERS =
    "wav,w64,aiff,au,caf,voc,ircam,nistsphere,sox,epaf," // PCM and friends
    "mp3,aac,loas,ac3,eac3,dts,dtshd,truehd,mlp,"        // elementary streams
    "ogg,flac,wv,ape,tta,tak,mpc,mpc8,shn,oma,"          // compressed audio files
    "mov,matroska,asf,avi,flv,mpeg,mpegts,mxf,nut,rm,"   // audio/video containers
    "amr,amrnb,amrwb,gsm,dsf,iff,xwma";                  // speech and the rest

// The file protocol alone, so that no name inside a file can reach the network or another
// protocol, and the audio containers alone.
AVDictionary* input_options() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AUDIO_CONTAINERS, 0);
    return options;
}

// Finds the container format from the file's first bytes; a format outside AUDIO_CONTAINERS is
// an unknown format (AVERROR_INVALIDDATA), as a file that matches none.
int probe_format(const std::string& url, const AVInputFormat*& format) {
    AVDictionary* options = input_options();
    AVIOContext* io = nullptr;
    int error = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (error < 0) return error;
    error = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    avio_closep(&io);
    if (error < 0) return error;
    return av_match_list(format->name, AUDIO_CONTAINERS, ',') > 0 ? 0 : AVERROR_INVALIDDATA;
}

// Opens path as the probed format; the library checks the format list once more itself.
int open_input(const std::string& path, FormatPtr& out) {
    const std::string url = "file:" + path;
    const AVInputFormat* format = nullptr;
    if (const int error = probe_format(url, format); error < 0) return error;
    AVDictionary* options = input_options();
    AVFormatContext* raw = nullptr;
    const int error = avformat_open_input(&raw, url.c_str(), format, &options);
    av_dict_free(&options);
    if (error < 0) return error;
    out.reset(raw);
    return 0;
}

// The converter from whatever the decoder gives to 44100 Hz mono S16, set up from the first
// frame and again whenever the frames' format, rate or channel layout change.
class Converter {
  public:
    explicit Converter(CRendererDst& sink) : sink_(sink) {}

    // Converts one frame and hands the result to the sink; returns an error (< 0) on a
    // conversion failure, 1 when the sink wants no more, 0 otherwise.
    int convert(const AVFrame* frame) {
        if (!matches(frame)) {
            if (const int flushed = flush(); flushed != 0) return flushed;
            if (const int error = configure(frame); error < 0) return error;
        }
        return deliver(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Drains the resampler's delayed samples into the sink.
    int flush() {
        if (!swr_) return 0;
        return deliver(nullptr, 0);
    }

  private:
    bool matches(const AVFrame* frame) const {
        return swr_ && frame->format == in_format_ && frame->sample_rate == in_rate_ &&
               av_channel_layout_compare(&frame->ch_layout, &in_layout_) == 0;
    }

    int configure(const AVFrame* frame) {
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
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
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

    // Converts in pieces of at most CHUNK samples: a frame at a very low rate can stand for
    // millions of output samples, of which the sink may take few. What does not fit a piece
    // stays in the converter and comes out with the next call of no new input (a null input
    // flushes at the end instead).
    int deliver(const uint8_t** in, int in_count) {
        out_.resize(CHUNK);
        uint8_t* out = reinterpret_cast<uint8_t*>(out_.data());
        for (;;) {
            const int produced = swr_convert(swr_.get(), &out, CHUNK, in, in_count);
            if (produced < 0) return produced;
            if (produced > 0 && !sink_.receive(out_.data(), static_cast<uint32_t>(produced) * 2))
                return 1;
            if (produced < CHUNK) return 0;
            in_count = 0;
        }
    }

  public:
    ~Converter() { av_channel_layout_uninit(&in_layout_); }

  private:
    CRendererDst& sink_;
    SwrPtr swr_;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
    std::vector<int16_t> out_;
};

// The state of one decode run.
struct Decode {
    FormatPtr format;
    CodecPtr codec;
    int stream = -1;
    int decode_error = 0;     // the last packet or frame that failed to decode
    bool decoded_any = false; // at least one frame came out of the decoder
};

int open_decoder(Decode& d) {
    int error = avformat_find_stream_info(d.format.get(), nullptr);
    if (error < 0) return error;
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d.stream < 0) return d.stream;
    d.codec.reset(avcodec_alloc_context3(codec));
    if (!d.codec) return AVERROR(ENOMEM);
    error = avcodec_parameters_to_context(d.codec.get(), d.format->streams[d.stream]->codecpar);
    if (error < 0) return error;
    d.codec->pkt_timebase = d.format->streams[d.stream]->time_base;
    return avcodec_open2(d.codec.get(), codec, nullptr);
}

// Takes every frame the decoder has ready. Returns a conversion error (< 0), 1 when the sink is
// full, 0 otherwise.
int drain_frames(Decode& d, AVFrame* frame, Converter& converter) {
    for (;;) {
        const int error = avcodec_receive_frame(d.codec.get(), frame);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return 0;
        if (error < 0) {
            d.decode_error = error;
            return 0;
        }
        d.decoded_any = true;
        const int result = converter.convert(frame);
        av_frame_unref(frame);
        if (result != 0) return result;
    }
}

// Reads and decodes the whole stream. Returns a conversion error (< 0), or 0; read_error gets
// an I/O error that ended the reading early.
// The part of the input read so far, from the byte position in it.
double read_fraction(const Decode& d) {
    AVIOContext* io = d.format->pb;
    if (!io) return 0.0;
    const int64_t size = avio_size(io);
    if (size <= 0) return 0.0;
    return std::clamp(static_cast<double>(avio_tell(io)) / static_cast<double>(size), 0.0, 1.0);
}

int run_decode(Decode& d, Converter& converter, int& read_error, const DecodeProgress& progress) {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return AVERROR(ENOMEM);
    for (;;) {
        const int error = av_read_frame(d.format.get(), packet.get());
        if (error < 0) {
            if (error != AVERROR_EOF) read_error = error;
            break;
        }
        if (packet->stream_index == d.stream) {
            const int sent = avcodec_send_packet(d.codec.get(), packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) d.decode_error = sent;
        }
        av_packet_unref(packet.get());
        if (progress && !progress(read_fraction(d))) return 0;
        const int result = drain_frames(d, frame.get(), converter);
        if (result < 0) return result;
        if (result == 1) return 0;
    }
    avcodec_send_packet(d.codec.get(), nullptr);
    const int result = drain_frames(d, frame.get(), converter);
    if (result < 0) return result;
    if (result == 1) return 0;
    const int flushed = converter.flush();
    return flushed < 0 ? flushed : 0;
}

} // namespace

uint32_t decode_audio_file(const std::string& path, uint32_t capacity_max,
                           const DecodeProgress& progress) {
    av_log_set_level(AV_LOG_QUIET); // failures go through report_failure, not the library's log
    if (!analysis.recording) {
        report_av(AVERROR(ENOMEM), SITE_CONSTRUCT_SINK);
        return 0;
    }
    Decode d;
    int error = check_readable_file(path);
    if (error < 0) {
        report_av(error, SITE_OPEN_SOURCE, path);
        return 0;
    }
    // The file opens: whatever fails from here on is a file that does not decode.
    if ((error = open_input(path, d.format)) < 0 || (error = open_decoder(d)) < 0) {
        report_av(error, SITE_RENDER_STREAM, path);
        return 0;
    }
    CRendererDst sink(capacity_max);
    Converter converter(sink);
    int read_error = 0;
    if ((error = run_decode(d, converter, read_error, progress)) < 0) {
        report_av(error, SITE_SET_FORMAT, path);
        return 0;
    }
    sink.end_of_stream();
    if (!d.decoded_any && d.decode_error < 0) {
        report_av(d.decode_error, SITE_RENDER_STREAM, path);
        return 0;
    }
    if (read_error < 0) report_av(read_error, SITE_WAIT_COMPLETION, path);
    return sink.byte_count();
}
