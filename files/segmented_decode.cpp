// Segments of packets decoded on several threads, checked against each other where they overlap.
#include "files/segmented_decode.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "engine/analysis_state.h"
#include "engine/worker_threads.h"

namespace {

// Packet data per segment: small enough that the segments spread over the threads, large
// enough that the pre-roll and a decoder's set-up cost little beside it.
constexpr int64_t SEGMENT_BYTES_MIN = 64 * 1024, SEGMENT_BYTES_MAX = 512 * 1024;
constexpr unsigned SEGMENTS_PER_THREAD = 4;  // of the file, when its size is known
constexpr unsigned IN_FLIGHT_PER_THREAD = 3; // segments read but not handed over, at most

// Packets decoded ahead of a segment and dropped (pre_roll), of which the last `checked` must
// give what the previous segment gave for them.
struct PreRoll {
    uint32_t pre_roll = 0, checked = 0;
    bool suits = false; // each packet decodes on its own, or the numbers above make it so
};

PreRoll pre_roll_of(const AVCodecParameters* par, const AVCodec* codec) {
    // By decoder: the fixed-point decoders of MPEG layers I and II carry their rounding error
    // from each sample to the next (the output never forgets where it started); the float
    // decoder of layer III does not.
    const std::string_view name = codec->name;
    if (name == "mp3float") {
        // The bit reservoir reaches 511 bytes back (several frames at the lowest rates), the
        // hybrid filter's overlap one granule and the synthesis window 512 samples.
        return {12, 4, true};
    }
    if (name == "vorbis") return {4, 2, true}; // the previous block's overlap
    // PCM costs too little to decode for segments to pay: the reading is most of it.
    if (par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT)
        return {};
    const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
    const int intra = AV_CODEC_PROP_INTRA_ONLY | AV_CODEC_PROP_LOSSLESS;
    if (d && (d->props & intra) == intra) return {0, 0, true}; // FLAC, ALAC, WavPack: alone
    return {};
}

// One segment: packets [first, end) by their number in the stream, of which those from own on
// give the samples kept; its packets and its output, with the samples after each packet.
struct Segment {
    uint64_t first = 0, own = 0, end = 0;
    bool flush = false;             // the stream's last segment: the decoder is drained at its end
    std::vector<PacketPtr> packets; // packets[i - first]
    int64_t bytes = 0;              // of its own packets
    std::vector<int16_t> samples;
    std::vector<size_t> after; // samples[0 .. after[i - first]) came out up to packet i
    bool ok = true;
    int format = -1, rate = 0;
    AVChannelLayout layout{};

    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment() { av_channel_layout_uninit(&layout); }

    // Samples that came out before packet i.
    size_t before(uint64_t i) const { return i == first ? 0 : after[i - first - 1]; }
    bool same_format(const Segment& o) const {
        return format == o.format && rate == o.rate &&
               av_channel_layout_compare(&layout, &o.layout) == 0;
    }
};

struct Shared {
    const AVCodecParameters* par;
    AVRational time_base;
    const AVCodec* codec;
    PreRoll roll;
};

// Notes the frame's format (the first frame's) and false when it differs from it.
bool note_format(Segment& s, const AVFrame* frame) {
    if (s.format < 0) {
        s.format = frame->format;
        s.rate = frame->sample_rate;
        return av_channel_layout_copy(&s.layout, &frame->ch_layout) == 0;
    }
    return frame->format == s.format && frame->sample_rate == s.rate &&
           av_channel_layout_compare(&frame->ch_layout, &s.layout) == 0;
}

// Takes the frames the decoder has ready; false on an error that the kept output depends on.
bool drain(AVCodecContext* ctx, AVFrame* frame, Converter& converter, Segment& s, bool counts) {
    for (;;) {
        const int error = avcodec_receive_frame(ctx, frame);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) return !counts;
        const bool same = note_format(s, frame);
        const int converted = converter.convert(frame);
        av_frame_unref(frame);
        if (!same || converted != 0 || !converter.stateless()) return false;
    }
}

// Decodes the segment's packets as the single decode does (every frame drained after each
// packet), with a decoder of its own.
void decode_segment_or_throw(const Shared& sh, Segment& s) {
    CodecPtr ctx(avcodec_alloc_context3(sh.codec));
    FramePtr frame(av_frame_alloc());
    if (!ctx || !frame || avcodec_parameters_to_context(ctx.get(), sh.par) < 0) return;
    ctx->pkt_timebase = sh.time_base;
    if (avcodec_open2(ctx.get(), sh.codec, nullptr) < 0) return;
    Converter converter([&s](const int16_t* samples, uint32_t len) {
        s.samples.insert(s.samples.end(), samples, samples + len / 2);
        return true;
    });
    // Errors in the warm-up part of the pre-roll do not matter: its output is dropped unseen.
    const uint64_t counted = s.own - std::min<uint64_t>(s.own - s.first, sh.roll.checked);
    s.after.reserve(s.end - s.first);
    // Room for the output at the most samples per byte of the common codecs, so that it does
    // not move while it grows; pages not written cost nothing.
    int64_t bytes = 0;
    for (const PacketPtr& p : s.packets)
        bytes += p->size;
    s.samples.reserve(static_cast<size_t>(std::min<int64_t>(bytes * 12, int64_t(1) << 24)));
    for (uint64_t i = s.first; i < s.end; ++i) {
        const bool counts = i >= counted;
        const int sent = avcodec_send_packet(ctx.get(), s.packets[i - s.first].get());
        if (sent < 0 && counts) return;
        if (!drain(ctx.get(), frame.get(), converter, s, counts)) return;
        s.after.push_back(s.samples.size());
    }
    if (s.flush) {
        avcodec_send_packet(ctx.get(), nullptr);
        if (!drain(ctx.get(), frame.get(), converter, s, true) || converter.flush() != 0) return;
        s.after.back() = s.samples.size();
    }
    s.packets.clear(); // the data is no longer needed
    s.ok = true;
}

void decode_segment(const Shared& sh, Segment& s) {
    s.ok = false;
    try {
        decode_segment_or_throw(sh, s);
    } catch (const std::bad_alloc&) {
        s.ok = false; // no memory for the output: the single decode reports what it meets
    }
}

// The checked pre-roll packets of s gave what prev, which decoded them as its own last packets,
// gave: the same count of samples after each packet and the same samples.
bool overlap_matches(const Segment& prev, const Segment& s, uint32_t checked) {
    const uint64_t from = s.own - std::min<uint64_t>(s.own - s.first, checked);
    if (prev.end != s.own || from < prev.own || !prev.same_format(s)) return false;
    for (uint64_t i = from; i < s.own; ++i) {
        const size_t a0 = prev.before(i), a1 = prev.after[i - prev.first];
        const size_t b0 = s.before(i), b1 = s.after[i - s.first];
        if (a1 - a0 != b1 - b0 || !std::equal(prev.samples.begin() + a0, prev.samples.begin() + a1,
                                              s.samples.begin() + b0))
            return false;
    }
    return true;
}

int64_t segment_bytes(AVFormatContext* format, unsigned threads) {
    const int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size <= 0) return SEGMENT_BYTES_MIN;
    return std::clamp<int64_t>(size / (SEGMENTS_PER_THREAD * threads), SEGMENT_BYTES_MIN,
                               SEGMENT_BYTES_MAX);
}

double read_fraction(AVFormatContext* format) {
    AVIOContext* io = format->pb;
    if (!io) return 0.0;
    const int64_t size = avio_size(io);
    if (size <= 0) return 0.0;
    return std::clamp(static_cast<double>(avio_tell(io)) / static_cast<double>(size), 0.0, 1.0);
}

// A copy of the packet with data of its own: every packet's data is read and freed by one
// thread only (a reference shared between the segments of two workers would be freed by
// whichever lets go last).
PacketPtr copy_packet(const AVPacket* packet) {
    PacketPtr copy(packet ? av_packet_clone(packet) : nullptr);
    if (copy && av_packet_make_writable(copy.get()) < 0) copy.reset();
    return copy;
}

// The segments between the reading thread and the workers, in stream order: the reader appends
// them, workers decode them in any order, the reader hands them over from the front.
struct Pipeline {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Segment>> segments;
    std::deque<Segment*> waiting; // not yet taken by a worker
    std::deque<uint8_t> finished; // per entry of segments
    bool closing = false;         // no more segments come; workers end when none wait
};

void run_worker(const Shared& sh, Pipeline& p) {
    for (;;) {
        Segment* s = nullptr;
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.changed.wait(hold, [&] { return !p.waiting.empty() || p.closing; });
            if (p.waiting.empty()) return;
            s = p.waiting.front();
            p.waiting.pop_front();
        }
        decode_segment(sh, *s);
        {
            const std::lock_guard<std::mutex> hold(p.lock);
            for (size_t k = 0; k < p.segments.size(); ++k)
                if (p.segments[k].get() == s) p.finished[k] = 1;
        }
        p.changed.notify_all();
    }
}

// The reading thread's side: makes segments of the packets read and hands the decoded ones over
// to the sink in order, checking each against the one before.
class Reader {
  public:
    Reader(const Shared& sh, Pipeline& p, const SampleSink& sink, unsigned threads)
        : sh_(sh), p_(p), sink_(sink), in_flight_(IN_FLIGHT_PER_THREAD * threads) {}

    // Takes a packet of the stream.
    void add(PacketPtr packet, int64_t segment_bytes) {
        const bool full = current_ && current_->bytes >= segment_bytes &&
                          current_->end - current_->own >= sh_.roll.pre_roll;
        if (full) {
            push(std::move(current_));
            current_.reset();
        }
        if (!current_) start_segment();
        current_->bytes += packet->size;
        current_->packets.push_back(std::move(packet));
        ++current_->end;
    }

    // The stream has ended (or stopped being read): the last segment drains its decoder.
    void finish() {
        if (current_) {
            current_->flush = true;
            push(std::move(current_));
        }
    }

    // Hands over the finished segments at the front, or, with wait, every segment. False when
    // the decode gives up or the sink is full (stopped tells which).
    bool hand_over(bool wait) {
        for (;;) {
            std::unique_ptr<Segment> s;
            {
                std::unique_lock<std::mutex> hold(p_.lock);
                if (p_.segments.empty()) return true;
                if (wait) p_.changed.wait(hold, [&] { return p_.finished.front() != 0; });
                if (!p_.finished.front()) return true;
                s = std::move(p_.segments.front());
                p_.segments.pop_front();
                p_.finished.pop_front();
            }
            if (!take(std::move(s))) return false;
        }
    }

    bool unsuitable() const { return unsuitable_; }

  private:
    void start_segment() {
        auto s = std::make_unique<Segment>();
        s->first = s->own = s->end = next_;
        // The pre-roll: copies of the last packets of the segment before. One missing leaves
        // the segment short of its pre-roll, which take() refuses.
        for (const PacketPtr& packet : pre_roll_) {
            PacketPtr copy = copy_packet(packet.get());
            if (!copy) {
                s->packets.clear();
                break;
            }
            s->packets.push_back(std::move(copy));
        }
        s->first = s->own - s->packets.size();
        current_ = std::move(s);
    }

    void push(std::unique_ptr<Segment> s) {
        next_ = s->end;
        pre_roll_.clear();
        const size_t count = s->packets.size();
        const size_t keep = std::min<size_t>(sh_.roll.pre_roll, s->end - s->own);
        for (size_t k = count - keep; k < count; ++k) // before a worker may see them
            pre_roll_.push_back(copy_packet(s->packets[k].get()));
        {
            std::unique_lock<std::mutex> hold(p_.lock);
            p_.waiting.push_back(s.get());
            p_.segments.push_back(std::move(s));
            p_.finished.push_back(0);
        }
        p_.changed.notify_one();
        // Memory stays bounded: wait for the front while too many are read ahead.
        while (!stopped_) {
            {
                const std::lock_guard<std::mutex> hold(p_.lock);
                if (p_.segments.size() < in_flight_) break;
            }
            hand_over_front();
        }
    }

    void hand_over_front() {
        std::unique_ptr<Segment> s;
        {
            std::unique_lock<std::mutex> hold(p_.lock);
            p_.changed.wait(hold, [&] { return p_.finished.front() != 0; });
            s = std::move(p_.segments.front());
            p_.segments.pop_front();
            p_.finished.pop_front();
        }
        take(std::move(s));
    }

    bool take(std::unique_ptr<Segment> s) {
        if (stopped_) return false;
        // The first segment starts at the first packet; every later one has its whole pre-roll.
        const bool fits =
            s->ok &&
            (previous_ ? s->own - s->first == sh_.roll.pre_roll && previous_->same_format(*s) &&
                             overlap_matches(*previous_, *s, sh_.roll.checked)
                       : s->first == s->own);
        if (!fits) {
            stopped_ = unsuitable_ = true;
            return false;
        }
        const size_t from = s->before(s->own);
        const size_t len = s->samples.size() - from;
        if (len > 0 && !sink_(s->samples.data() + from, static_cast<uint32_t>(len * 2))) {
            stopped_ = true; // the recording is full (reported)
            return false;
        }
        previous_ = std::move(s);
        return true;
    }

  public:
    bool stopped() const { return stopped_; }

  private:
    const Shared& sh_;
    Pipeline& p_;
    const SampleSink& sink_;
    size_t in_flight_;
    std::unique_ptr<Segment> current_, previous_;
    std::vector<PacketPtr> pre_roll_;
    uint64_t next_ = 0;
    bool stopped_ = false, unsuitable_ = false;
};

} // namespace

bool segmented_decode_suits(const AVCodecParameters* par, const AVCodec* codec) {
    return par->sample_rate == DECODE_RATE && pre_roll_of(par, codec).suits;
}

SegmentedOutcome decode_in_segments(AVFormatContext* format, int stream, const AVCodec* codec,
                                    unsigned threads, const SampleSink& sink,
                                    const DecodeProgress& progress, int& read_error) {
    const AVStream* st = format->streams[stream];
    const Shared shared{st->codecpar, st->time_base, codec, pre_roll_of(st->codecpar, codec)};
    threads = std::max(threads, 1u);
    const int64_t bytes = segment_bytes(format, threads);
    Pipeline pipeline;
    std::vector<std::jthread> workers = start_worker_threads(
        0, std::max(threads - 1, 1u), [&](unsigned) { run_worker(shared, pipeline); });
    if (workers.empty()) return SegmentedOutcome::Unsuitable; // nothing read yet
    // However the reading ends, the workers finish the segment in hand and stop.
    struct Closing {
        Pipeline& p;
        ~Closing() {
            {
                const std::lock_guard<std::mutex> hold(p.lock);
                p.closing = true;
                p.waiting.clear(); // segments not started are not needed any more
            }
            p.changed.notify_all();
        }
    } closing{pipeline};
    Reader reader(shared, pipeline, sink, threads);
    try {
        bool cancelled = false;
        while (!reader.stopped()) {
            PacketPtr packet(av_packet_alloc());
            const int error = packet ? av_read_frame(format, packet.get()) : AVERROR(ENOMEM);
            if (error < 0) {
                if (error != AVERROR_EOF) read_error = error;
                break;
            }
            if (packet->stream_index == stream) reader.add(std::move(packet), bytes);
            if (progress && !progress(read_fraction(format))) {
                cancelled = true;
                break;
            }
            if (!reader.hand_over(false)) break;
        }
        if (!cancelled && !reader.stopped()) reader.finish();
        if (!cancelled) reader.hand_over(true);
    } catch (const std::bad_alloc&) {
        if (!reader.stopped()) return SegmentedOutcome::Unsuitable; // the caller starts again
    }
    return reader.unsuitable() ? SegmentedOutcome::Unsuitable : SegmentedOutcome::Decoded;
}
