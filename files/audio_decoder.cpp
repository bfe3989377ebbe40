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
#include <libavutil/avstring.h>
}

#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "files/mpeg_free_format.h"
#include "files/native_file.h"
#include "files/renderer_dst.h"
#include "files/sample_converter.h"
#include "files/segmented_decode.h"
#include "files/wav_direct.h"

namespace {

// path: the file the failure concerns, named at the end of the text; empty for none.
void report_av(int error, int32_t site, std::string_view path = {}) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    report_failure(static_cast<uint32_t>(error), site,
                   path.empty() ? std::string(text) : text_naming_file(text, path));
}

// A file that opens but does not decode: the library's error, or for free-format MPEG audio
// (which the library fails with an unrelated error) that its format is not supported.
void report_undecodable(int error, const std::string& path) {
    if (file_starts_as_free_format_mpeg("file:" + path)) {
        report_failure(static_cast<uint32_t>(AVERROR_PATCHWELCOME), SITE_RENDER_STREAM,
                       text_naming_file("Free-format MP3 is not supported", path));
        return;
    }
    report_av(error, SITE_RENDER_STREAM, path);
}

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

// A PCM packet shorter than one frame (a file that ends within its first or last frame) holds
// no sample: it is dropped, as the direct WAV reader drops it, instead of failing as invalid
// data, so that a file without one complete frame is an empty recording on every path.
bool partial_pcm_frame(const AVCodecParameters* par, const AVPacket* packet) {
    const bool pcm =
        par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    return pcm && par->block_align > 0 && packet->size < par->block_align;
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
        if (packet->stream_index == d.stream &&
            !partial_pcm_frame(d.format->streams[d.stream]->codecpar, packet.get())) {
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

enum class Parallel { Done, Retry, NotTried };

// The decode on several threads where the stream allows it: Done with the byte count, Retry
// when the file must be decoded again from the start on one thread, NotTried when the decode
// on one thread can go on from here.
Parallel decode_parallel(Decode& d, const std::string& path, uint32_t capacity_max,
                         const DecodeProgress& progress, unsigned threads, uint32_t& bytes) {
    WavData wav;
    if (wav_direct_suits(d.format.get(), d.stream, path, wav)) {
        // The demuxer's first packet starts where the data chunk was found.
        PacketPtr first(av_packet_alloc());
        if (!first || av_read_frame(d.format.get(), first.get()) < 0 ||
            first->pos != static_cast<int64_t>(wav.offset))
            return Parallel::Retry;
        CRendererDst sink(capacity_max);
        if (!wav_direct_read(path, wav, threads, sink, progress)) return Parallel::Retry;
        sink.end_of_stream();
        bytes = sink.byte_count();
        return Parallel::Done;
    }
    const std::optional<SegmentPreRoll> roll =
        segment_pre_roll(d.format->streams[d.stream]->codecpar, d.codec->codec);
    if (!roll) return Parallel::NotTried;
    CRendererDst sink(capacity_max);
    int read_error = 0;
    const SegmentedOutcome outcome = decode_in_segments(
        d.format.get(), d.stream, d.codec->codec, *roll, threads,
        [&sink](const int16_t* s, uint32_t len) { return sink.receive(s, len); }, progress,
        read_error);
    if (outcome != SegmentedOutcome::Decoded) return Parallel::Retry;
    sink.end_of_stream();
    if (read_error < 0) report_av(read_error, SITE_WAIT_COMPLETION, path);
    bytes = sink.byte_count();
    return Parallel::Done;
}

} // namespace

uint32_t decode_audio_file(const std::string& path, uint32_t capacity_max,
                           const DecodeProgress& progress, unsigned threads) {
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
        report_undecodable(error, path);
        return 0;
    }
    if (threads > 1) {
        uint32_t bytes = 0;
        const Parallel parallel = decode_parallel(d, path, capacity_max, progress, threads, bytes);
        if (parallel == Parallel::Done) return bytes;
        if (parallel == Parallel::Retry) { // once more from the start, on this thread
            d = Decode{};
            if ((error = open_input(path, d.format)) < 0 || (error = open_decoder(d)) < 0) {
                report_av(error, SITE_RENDER_STREAM, path);
                return 0;
            }
        }
    }
    CRendererDst sink(capacity_max);
    Converter converter([&sink](const int16_t* s, uint32_t len) { return sink.receive(s, len); });
    int read_error = 0;
    if ((error = run_decode(d, converter, read_error, progress)) < 0) {
        report_av(error, SITE_SET_FORMAT, path);
        return 0;
    }
    sink.end_of_stream();
    if (!d.decoded_any && d.decode_error < 0) {
        report_undecodable(d.decode_error, path);
        return 0;
    }
    if (read_error < 0) report_av(read_error, SITE_WAIT_COMPLETION, path);
    return sink.byte_count();
}
