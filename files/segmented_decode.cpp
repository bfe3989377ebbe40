// Segments of packets decoded on several threads, checked against each other where they overlap.
#include "files/segmented_decode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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
// Output per segment, by the packets' durations: a highly compressed stream (silence) would
// otherwise make a segment of a few kilobytes decode to hundreds of megabytes. About 47 s.
constexpr int64_t SEGMENT_FRAMES_MAX = int64_t(1) << 21;
// Decoded output waiting for its hand-over, at most: no segment is decoded ahead of the front
// one while the finished ones hold this much (for a stream whose packets give no duration).
constexpr size_t HELD_OUTPUT_BUDGET = size_t(256) << 20;

// The decoders known to decode in segments exactly with the pre-roll given here, each tested
// against the single decode sample for sample (tests/files/parallel_decode_test.cpp); every
// other decoder decodes on one thread. A codec's "intra-only" flag is no proof: the DTS decoder
// carries filter state from frame to frame. Every entry checks at least one packet, so that a
// decoder whose state outlasts its pre-roll is caught by the overlap check and decoded again on
// one thread.
struct KnownDecoder {
    std::string_view name;
    SegmentPreRoll roll;
};
constexpr KnownDecoder SEGMENT_SAFE[] = {
    // The bit reservoir reaches 511 bytes back (several frames at the lowest rates), the hybrid
    // filter's overlap one granule and the synthesis window 512 samples. (The fixed-point
    // decoders of layers I and II carry their rounding error from each sample to the next.)
    {"mp3float", {12, 4}},
    {"vorbis", {4, 2}}, // the previous block's overlap
    // Each frame decodes on its own; one packet decoded twice is the check.
    {"flac", {1, 1}},
    {"alac", {1, 1}},
    {"wavpack", {1, 1}},
    {"tta", {1, 1}},
};

// One segment: packets [first, end) by their number in the stream, of which those from own on
// give the samples kept; its packets and its output, with the samples after each packet.
struct Segment {
    uint64_t first = 0, own = 0, end = 0;
    bool flush = false;             // the stream's last segment: the decoder is drained at its end
    std::vector<PacketPtr> packets; // packets[i - first]
    int64_t bytes = 0;              // of its own packets
    int64_t frames = 0;             // its own packets' durations, at the output rate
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
    SegmentPreRoll roll;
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

// The part of the input read, from the byte position and the size found at the start (the
// size asked after every packet would cost a system call each).
double read_fraction(AVFormatContext* format, int64_t size) {
    if (!format->pb || size <= 0) return 0.0;
    return std::clamp(static_cast<double>(avio_tell(format->pb)) / static_cast<double>(size), 0.0,
                      1.0);
}

// The segments between the reading thread and the workers, in stream order: the reader appends
// them, workers decode them in any order, and whichever worker finishes the front one hands the
// finished ones over to the sink in order (one worker at a time), checking each against the one
// before; so the reading thread only reads.
struct Pipeline {
    Pipeline(const Shared& shared, const SampleSink& s) : sh(shared), sink(s) {}

    const Shared& sh;
    const SampleSink& sink;
    std::mutex lock;
    std::condition_variable work; // a segment waits, or closing: for the workers
    std::condition_variable room; // a hand-over ended: for the reading thread
    std::deque<std::unique_ptr<Segment>> segments;
    std::deque<Segment*> waiting;     // not yet taken by a worker
    std::deque<uint8_t> finished;     // per entry of segments
    size_t held = 0;                  // bytes of output of the finished ones among them
    bool closing = false;             // no more segments come; workers end when none wait
    bool handing = false;             // a worker is handing segments over
    std::atomic<bool> stopped{false}; // read by the reading thread after every packet
    bool unsuitable = false;
    std::unique_ptr<Segment> previous; // the last segment handed over (only the hander's)
    // Packets of segments handed over, freed by the reading thread that allocated them: frees
    // from the workers would wait for the allocator's lock of the reading thread's arena.
    std::vector<PacketPtr> spent;
};

// The sink's part of one segment after the checks; false when the decode stops (the segments
// do not fit together, or the recording is full).
bool take(Pipeline& p, std::unique_ptr<Segment> s) {
    // The first segment starts at the first packet; every later one has its whole pre-roll.
    const Segment* prev = p.previous.get();
    const bool fits =
        s->ok && (prev ? s->own - s->first == p.sh.roll.pre_roll && prev->same_format(*s) &&
                             overlap_matches(*prev, *s, p.sh.roll.checked)
                       : s->first == s->own);
    if (!fits) {
        const std::lock_guard<std::mutex> hold(p.lock);
        p.stopped = p.unsuitable = true;
        return false;
    }
    try {
        const std::lock_guard<std::mutex> hold(p.lock);
        p.spent.reserve(p.spent.size() + s->packets.size());
        for (PacketPtr& packet : s->packets)
            p.spent.push_back(std::move(packet));
    } catch (const std::bad_alloc&) {
        // No room in the list: the packets are freed here instead.
    }
    s->packets.clear();
    const size_t from = s->before(s->own);
    const size_t len = s->samples.size() - from;
    if (len > 0 && !p.sink(s->samples.data() + from, static_cast<uint32_t>(len * 2))) {
        const std::lock_guard<std::mutex> hold(p.lock);
        p.stopped = true; // the recording is full (reported)
        return false;
    }
    p.previous = std::move(s);
    return true;
}

size_t output_bytes(const Segment& s) {
    return s.samples.size() * sizeof(int16_t); // the pages written
}

// A worker may take the next waiting segment: within the budget, or the front one (whose
// hand-over frees what the finished ones hold). Segments are taken in order, so while any is
// finished and held the front one is taken or being decoded.
bool may_decode(const Pipeline& p) {
    return !p.waiting.empty() &&
           (p.held < HELD_OUTPUT_BUDGET || p.waiting.front() == p.segments.front().get());
}

// Hands over the finished segments at the front unless another worker does; called with the
// lock held, which it releases while a segment goes to the sink.
void hand_over(Pipeline& p, std::unique_lock<std::mutex>& hold) {
    if (p.handing) return; // that worker looks at the front again after each segment
    p.handing = true;
    bool budget_spent = false; // workers may be waiting for room in it
    while (!p.stopped && !p.segments.empty() && p.finished.front()) {
        std::unique_ptr<Segment> s = std::move(p.segments.front());
        p.segments.pop_front();
        p.finished.pop_front();
        budget_spent = budget_spent || p.held >= HELD_OUTPUT_BUDGET;
        p.held -= output_bytes(*s);
        hold.unlock();
        take(p, std::move(s));
        hold.lock();
    }
    p.handing = false;
    p.room.notify_one();                   // room for the reader, or the end
    if (budget_spent) p.work.notify_all(); // room in the budget, or a new front segment
}

void run_worker(Pipeline& p) {
    for (;;) {
        Segment* s = nullptr;
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.work.wait(hold, [&] { return may_decode(p) || (p.waiting.empty() && p.closing); });
            if (p.waiting.empty()) return;
            s = p.waiting.front();
            p.waiting.pop_front();
        }
        decode_segment(p.sh, *s);
        std::unique_lock<std::mutex> hold(p.lock);
        for (size_t k = 0; k < p.segments.size(); ++k)
            if (p.segments[k].get() == s) p.finished[k] = 1;
        p.held += output_bytes(*s);
        hand_over(p, hold);
    }
}

// A copy of the packet with data of its own: every packet's data is read and freed by one
// thread only (a reference shared between the segments of two workers would be freed by
// whichever lets go last).
PacketPtr copy_packet(const AVPacket* packet) {
    PacketPtr copy(packet ? av_packet_clone(packet) : nullptr);
    if (copy && av_packet_make_writable(copy.get()) < 0) copy.reset();
    return copy;
}

// The reading thread's side: makes segments of the packets read.
class Reader {
  public:
    Reader(Pipeline& p, unsigned threads) : p_(p), in_flight_(IN_FLIGHT_PER_THREAD * threads) {}

    // Takes a packet of the stream.
    void add(PacketPtr packet, int64_t segment_bytes) {
        const bool full =
            current_ &&
            (current_->bytes >= segment_bytes || current_->frames >= SEGMENT_FRAMES_MAX) &&
            current_->end - current_->own >= p_.sh.roll.pre_roll;
        if (full) {
            push(std::move(current_));
            current_.reset();
        }
        if (!current_) start_segment();
        current_->bytes += packet->size;
        if (packet->duration > 0)
            current_->frames += av_rescale_q(packet->duration, p_.sh.time_base,
                                             AVRational{1, p_.sh.par->sample_rate});
        current_->packets.push_back(std::move(packet));
        ++current_->end;
    }

    // The stream has ended: the last segment drains its decoder.
    void finish() {
        if (current_) {
            current_->flush = true;
            push(std::move(current_));
        }
    }

    // Waits until every segment has been handed over or the decode stopped.
    void wait_for_all() {
        std::unique_lock<std::mutex> hold(p_.lock);
        p_.room.wait(hold, [&] { return p_.stopped || (p_.segments.empty() && !p_.handing); });
    }

    bool stopped() const { return p_.stopped.load(); }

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
        const size_t keep = std::min<size_t>(p_.sh.roll.pre_roll, s->end - s->own);
        for (size_t k = count - keep; k < count; ++k) // before a worker may see them
            pre_roll_.push_back(copy_packet(s->packets[k].get()));
        std::vector<PacketPtr> spent;
        std::unique_lock<std::mutex> hold(p_.lock);
        spent.swap(p_.spent);
        p_.waiting.push_back(s.get());
        p_.segments.push_back(std::move(s));
        p_.finished.push_back(0);
        p_.work.notify_one();
        // Memory stays bounded: at most in_flight_ segments read ahead of the sink.
        p_.room.wait(hold, [&] { return p_.stopped || p_.segments.size() < in_flight_; });
        hold.unlock();
        spent.clear(); // here, on the thread that allocated them
    }

    Pipeline& p_;
    size_t in_flight_;
    std::unique_ptr<Segment> current_;
    std::vector<PacketPtr> pre_roll_;
    uint64_t next_ = 0;
};

} // namespace

std::optional<SegmentPreRoll> segment_pre_roll(const AVCodecParameters* par, const AVCodec* codec) {
    if (par->sample_rate != DECODE_RATE) return std::nullopt;
    for (const KnownDecoder& known : SEGMENT_SAFE)
        if (known.name == codec->name) return known.roll;
    return std::nullopt;
}

SegmentedOutcome decode_in_segments(AVFormatContext* format, int stream, const AVCodec* codec,
                                    SegmentPreRoll roll, unsigned threads, const SampleSink& sink,
                                    const DecodeProgress& progress, int& read_error) {
    const AVStream* st = format->streams[stream];
    const Shared shared{st->codecpar, st->time_base, codec, roll};
    threads = std::max(threads, 1u);
    const int64_t bytes = segment_bytes(format, threads);
    const int64_t size = format->pb ? avio_size(format->pb) : -1;
    Pipeline pipeline{shared, sink};
    std::vector<std::jthread> workers =
        start_worker_threads(0, std::max(threads - 1, 1u), [&](unsigned) { run_worker(pipeline); });
    if (workers.empty()) return SegmentedOutcome::Unsuitable; // nothing read yet
    // However the reading ends, the workers finish the segment in hand and stop; they are
    // joined before the outcome is read.
    const auto stop_workers = [&] {
        {
            const std::lock_guard<std::mutex> hold(pipeline.lock);
            pipeline.closing = true;
            pipeline.waiting.clear(); // segments not started are not needed any more
        }
        pipeline.work.notify_all();
        workers.clear();
    };
    struct Closing {
        const std::function<void()> stop;
        ~Closing() { stop(); }
    } closing{stop_workers};
    Reader reader(pipeline, threads);
    try {
        while (!reader.stopped()) {
            PacketPtr packet(av_packet_alloc());
            const int error = packet ? av_read_frame(format, packet.get()) : AVERROR(ENOMEM);
            if (error < 0) {
                if (error != AVERROR_EOF) read_error = error;
                reader.finish();
                break;
            }
            if (packet->stream_index == stream) reader.add(std::move(packet), bytes);
            if (progress && !progress(read_fraction(format, size))) {
                // Cancelled: what has been handed over stays, nothing more is.
                const std::lock_guard<std::mutex> hold(pipeline.lock);
                pipeline.stopped = true;
                break;
            }
        }
        reader.wait_for_all();
    } catch (const std::bad_alloc&) {
        stop_workers();
        const std::lock_guard<std::mutex> hold(pipeline.lock);
        if (!pipeline.stopped) return SegmentedOutcome::Unsuitable; // the caller starts again
    }
    stop_workers();
    return pipeline.unsuitable ? SegmentedOutcome::Unsuitable : SegmentedOutcome::Decoded;
}
