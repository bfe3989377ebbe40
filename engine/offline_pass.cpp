// The offline pass over the recording. Hop h's window is the fft_size samples that end with the
// hop's last sample: with the ring's content at the start of the pass (oldest first) put before
// the recording, ext[(h+1) hop_size .. (h+1) hop_size + fft_size). So the hops are independent:
// workers take blocks of hops from a shared counter, each with its own work buffers, and share
// the sizes, the window weights and the FFT tables read-only (built at set-up, only read by
// later transforms). Of more than history_len hops only the last history_len survive in the
// histories, so only those are computed. Ring, ring_pos, hop_fill and hop_index end as the
// sample-by-sample pass leaves them, and the same estimator code gives the same bits.
//
// The streamed form computes every hop and hands finished blocks to the caller in hop order;
// workers stay less than history_len hops ahead of what was handed over, so the slot of a hop
// still holds that hop when the caller reads it.
#include "engine/offline_pass.h"

#include "engine/analysis_state.h"
#include "engine/estimator_work.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"
#include "engine/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned MAX_THREADS = 8;
constexpr uint32_t HOPS_PER_BLOCK = 64;
// Shorter inputs take the reference pass: starting threads would cost more than they save.
constexpr uint32_t PARALLEL_FROM_SECONDS = 2;

// Hand-over between the workers and the caller of a streamed pass: which blocks are finished,
// and how many the caller has taken (workers start no block that could overwrite a history slot
// the caller has not read yet).
struct Stream {
    std::mutex lock;
    std::condition_variable finished, taken;
    std::vector<uint8_t> done; // per block
    uint32_t taken_blocks = 0;
    uint32_t window_blocks = 1; // blocks a worker may run ahead of taken_blocks
};

struct Pass {
    const int16_t* recording;
    const int16_t* old_ring; // the ring at the start of the pass, oldest first
    uint32_t first_hop, end_hop;
    int32_t threshold;
    std::atomic<uint32_t> next_block{0};
    Stream* stream = nullptr; // set for the streamed form
};

// Peak-to-peak level of one hop's samples: max(0, largest) - min(0, smallest), eight samples a
// step with SSE2.
uint16_t hop_level(const int16_t* s, uint32_t count) {
    int16_t max = 0, min = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        high = _mm_max_epi16(high, x);
        low = _mm_min_epi16(low, x);
    }
    int16_t highs[8], lows[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), low);
    for (int l = 0; l < 8; ++l) {
        max = std::max(max, highs[l]);
        min = std::min(min, lows[l]);
    }
#endif
    for (; i < count; ++i) {
        max = std::max(max, s[i]);
        min = std::min(min, s[i]);
    }
    return static_cast<uint16_t>(max - min);
}

void analyse_hop(const Pass& pass, uint32_t h, EstimatorWork& work) {
    AnalysisState& a = analysis;
    const uint32_t n = a.fft_size;
    const uint64_t start = uint64_t(h) * uint32_t(a.hop_size);
    const uint16_t level = hop_level(pass.recording + start, uint32_t(a.hop_size));
    const uint32_t slot = h % a.history_len;
    a.volume_history[slot] = level;
    if (static_cast<int32_t>(level) < pass.threshold) {
        a.pitch_history[slot] = 0.0;
        return;
    }
    const uint64_t end = start + uint32_t(a.hop_size); // window: ext[end .. end + n)
    a.pitch_history[slot] =
        end >= n
            ? estimate_block_pitch(work, pass.recording + (end - n), n, pass.recording)
            : estimate_block_pitch(work, pass.old_ring + end, n - uint32_t(end), pass.recording);
}

void analyse_block(const Pass& pass, uint64_t block, EstimatorWork& work) {
    const uint64_t first = pass.first_hop + block * HOPS_PER_BLOCK;
    const uint32_t end = uint32_t(std::min<uint64_t>(first + HOPS_PER_BLOCK, pass.end_hop));
    for (uint32_t h = uint32_t(first); h < end; ++h)
        analyse_hop(pass, h, work);
}

void run_blocks(Pass& pass, EstimatorWork& work) {
    Stream* stream = pass.stream;
    for (;;) {
        const uint64_t block = pass.next_block.fetch_add(1, std::memory_order_relaxed);
        if (pass.first_hop + block * HOPS_PER_BLOCK >= pass.end_hop) return;
        if (stream) {
            std::unique_lock<std::mutex> hold(stream->lock);
            stream->taken.wait(
                hold, [&] { return block < stream->taken_blocks + stream->window_blocks; });
        }
        analyse_block(pass, block, work);
        if (stream) {
            {
                const std::lock_guard<std::mutex> hold(stream->lock);
                stream->done[block] = 1;
            }
            stream->finished.notify_one();
        }
    }
}

// Runs the pass's blocks on `threads` threads, the caller included; a thread that cannot be
// started leaves its share to the others.
void run_workers(Pass& pass, std::vector<EstimatorWork>& works) {
    run_on_worker_threads(static_cast<unsigned>(works.size()),
                          [&](unsigned t) { run_blocks(pass, works[t]); });
}

// The ring as the sample-by-sample pass leaves it: the last fft_size samples of old ring and
// recording, with ring_pos moved on by n.
void advance_ring(const int16_t* recording, uint32_t n) {
    AnalysisState& a = analysis;
    const uint32_t size = a.fft_size;
    const uint32_t keep = std::min(n, size);
    uint32_t pos = uint32_t((uint64_t(a.ring_pos) + (n - keep)) % size);
    for (uint32_t k = n - keep; k < n; ++k) {
        a.ring[pos] = recording[k];
        if (++pos == size) pos = 0;
    }
    a.ring_pos = pos;
}

uint32_t clamp_to_recording(uint32_t n) {
    const AnalysisState& a = analysis;
    const uint32_t held = a.recording ? a.recording_capacity.load() / 2 : 0;
    return std::min(n, held);
}

} // namespace

unsigned offline_pass_processors() {
    unsigned count = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(count, 1u);
}

unsigned offline_pass_default_threads() {
    return std::min(offline_pass_processors(), MAX_THREADS);
}

void analysis_scan_recording_sequential(uint32_t n) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up()) return; // the caller sets the sizes up first
    n = clamp_to_recording(n);
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    a.hop_fill = 0;
    precise_restart();
    analysis_gate_restart();
    HopRange range;
    for (uint32_t k = 0; k < n; ++k)
        analysis_push_sample(range, a.recording[k], false);
}

namespace {

// The ring's content at the start of the pass (oldest first) and one set of work buffers per
// thread; false when not even one set could be allocated (the reference pass needs none).
bool prepare_workers(unsigned threads, std::vector<int16_t>& old_ring,
                     std::vector<EstimatorWork>& works) {
    const AnalysisState& a = analysis;
    try {
        old_ring.resize(a.fft_size);
        works.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) {
            EstimatorWork work;
            estimator_work_setup(work, a.fft_size, a.lag_hist_size);
            works.push_back(std::move(work));
        }
    } catch (const std::bad_alloc&) {
        if (works.empty()) return false;
    }
    for (uint32_t i = 0; i < a.fft_size; ++i)
        old_ring[i] = a.ring[(a.ring_pos + i) % a.fft_size];
    return true;
}

// The counters and the ring as the sample-by-sample pass over n samples leaves them.
void finish_pass(uint32_t n, uint32_t hops) {
    AnalysisState& a = analysis;
    advance_ring(a.recording, n);
    a.hop_fill = static_cast<int32_t>(n % static_cast<uint32_t>(a.hop_size));
    a.hop_index.store(hops, std::memory_order_release);
}

uint32_t block_count(uint32_t first, uint32_t end) {
    return (end - first + HOPS_PER_BLOCK - 1) / HOPS_PER_BLOCK;
}

// The reference pass, handing each hop over as it ends.
void stream_sequential(uint32_t n, const HopSink& deliver) {
    AnalysisState& a = analysis;
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    a.hop_fill = 0;
    precise_restart();
    analysis_gate_restart();
    HopRange range;
    for (uint32_t k = 0; k < n; ++k) {
        const bool ends_hop = a.hop_fill + 1 == a.hop_size;
        analysis_push_sample(range, a.recording[k], false);
        if (ends_hop) {
            const uint32_t h = a.hop_index.load(std::memory_order_relaxed);
            deliver(h - 1, h);
        }
    }
}

// The caller's side of a streamed pass on worker threads: takes the finished blocks in order.
void take_blocks(Pass& pass, Stream& stream, uint32_t blocks, const HopSink& deliver) {
    for (uint32_t b = 0; b < blocks;) {
        uint32_t e = b;
        {
            std::unique_lock<std::mutex> hold(stream.lock);
            stream.finished.wait(hold, [&] { return stream.done[b] != 0; });
            while (e < blocks && stream.done[e])
                ++e;
        }
        const uint32_t first = pass.first_hop + b * HOPS_PER_BLOCK;
        const uint32_t end = std::min(pass.first_hop + e * HOPS_PER_BLOCK, pass.end_hop);
        analysis.hop_index.store(end, std::memory_order_release);
        deliver(first, end);
        {
            const std::lock_guard<std::mutex> hold(stream.lock);
            stream.taken_blocks = e;
        }
        stream.taken.notify_all();
        b = e;
    }
}

// The precise method in chunks of hops: the observations of a chunk's hops on several threads
// (each a function of its hop's samples alone), then the tracker over them in order on the
// calling thread, as the sample-by-sample pass runs it, and the chunk handed to deliver when
// given. Every hop is tracked, also those that fall out of the history, since the tracker's
// state carries through them; a chunk is far shorter than the history, so a hop's slot still
// holds it when delivered (the newest PRECISE_LATENCY_HOPS still pending).
constexpr uint32_t PRECISE_CHUNK_HOPS = 4096;

struct PreciseChunk {
    const int16_t* recording;
    const int16_t* old_ring;
    uint32_t first, end; // hops of the chunk
    std::vector<PreciseFrame> frames;
    std::vector<uint16_t> levels;
    std::atomic<uint32_t> next_block{0};
};

void observe_chunk(PreciseChunk& c, EstimatorWork& work) {
    const AnalysisState& a = analysis;
    const uint32_t hop = uint32_t(a.hop_size), size = a.fft_size, input = a.precise_sizes.input;
    for (;;) {
        const uint64_t first = c.first + uint64_t(c.next_block.fetch_add(1)) * HOPS_PER_BLOCK;
        if (first >= c.end) return;
        const uint32_t end = uint32_t(std::min<uint64_t>(first + HOPS_PER_BLOCK, c.end));
        for (uint32_t h = uint32_t(first); h < end; ++h) {
            const uint64_t start = uint64_t(h) * hop;
            c.levels[h - c.first] = hop_level(c.recording + start, hop);
            // The input ends with the hop's last sample; before the recording, the old ring.
            const uint64_t from = start + hop + size - input; // in old ring + recording
            PreciseFrame& out = c.frames[h - c.first];
            if (from >= size)
                precise_observe(a.precise_sizes, work.precise, c.recording + (from - size), input,
                                c.recording, out);
            else
                precise_observe(a.precise_sizes, work.precise, c.old_ring + from,
                                uint32_t(size - from), c.recording, out);
        }
    }
}

void scan_precise(uint32_t n, unsigned threads, const HopSink* deliver) {
    AnalysisState& a = analysis;
    n = clamp_to_recording(n);
    const uint32_t hops = n / static_cast<uint32_t>(a.hop_size);
    if (threads == 0) threads = offline_pass_default_threads();
    threads = std::clamp(threads, 1u, PRECISE_CHUNK_HOPS / HOPS_PER_BLOCK);
    std::vector<int16_t> old_ring;
    std::vector<EstimatorWork> works;
    PreciseChunk chunk;
    bool ready = prepare_workers(threads, old_ring, works);
    try {
        chunk.frames.resize(PRECISE_CHUNK_HOPS);
        chunk.levels.resize(PRECISE_CHUNK_HOPS);
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    if (!ready) { // the reference needs no memory of its own
        if (deliver)
            stream_sequential(n, *deliver);
        else
            analysis_scan_recording_sequential(n);
        return;
    }
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    a.active_method = PITCH_METHOD_PRECISE;
    precise_restart();
    analysis_gate_restart();
    chunk.recording = a.recording;
    chunk.old_ring = old_ring.data();
    for (uint32_t first = 0; first < hops; first += PRECISE_CHUNK_HOPS) {
        chunk.first = first;
        chunk.end = std::min(hops, first + PRECISE_CHUNK_HOPS);
        chunk.next_block.store(0);
        run_on_worker_threads(static_cast<unsigned>(works.size()),
                              [&](unsigned t) { observe_chunk(chunk, works[t]); });
        for (uint32_t h = chunk.first; h < chunk.end; ++h) {
            a.volume_history[h % a.history_len] = chunk.levels[h - first];
            precise_store_hop(h, chunk.frames[h - first],
                              analysis_hop_threshold(chunk.levels[h - first]));
        }
        if (deliver) {
            a.hop_index.store(chunk.end, std::memory_order_release);
            (*deliver)(chunk.first, chunk.end);
        }
    }
    finish_pass(n, hops);
}

} // namespace

void analysis_scan_recording_threads(uint32_t n, unsigned threads) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up()) return;
    if (a.pitch_method.load() == PITCH_METHOD_PRECISE) {
        scan_precise(n, threads, nullptr);
        return;
    }
    n = clamp_to_recording(n);
    if (a.threshold_mode.load() == THRESHOLD_AUTO) { // the gate steps hop by hop, in order
        analysis_scan_recording_sequential(n);
        return;
    }
    const uint32_t hops = n / static_cast<uint32_t>(a.hop_size);
    const uint32_t first = hops > a.history_len ? hops - a.history_len : 0;
    if (threads == 0) threads = offline_pass_default_threads();
    threads = std::clamp(threads, 1u, std::max(block_count(first, hops), 1u));

    std::vector<int16_t> old_ring;
    std::vector<EstimatorWork> works;
    if (!prepare_workers(threads, old_ring, works)) {
        analysis_scan_recording_sequential(n);
        return;
    }
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    Pass pass{a.recording, old_ring.data(), first, hops,
              a.vol_threshold.load(std::memory_order_relaxed)};
    if (hops > 0) run_workers(pass, works);
    finish_pass(n, hops);
}

void analysis_scan_recording_streamed(uint32_t n, unsigned threads, const HopSink& deliver) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up()) return;
    if (a.pitch_method.load() == PITCH_METHOD_PRECISE) {
        scan_precise(n, threads, &deliver);
        return;
    }
    n = clamp_to_recording(n);
    if (a.threshold_mode.load() == THRESHOLD_AUTO) { // the gate steps hop by hop, in order
        stream_sequential(n, deliver);
        return;
    }
    const uint32_t hops = n / static_cast<uint32_t>(a.hop_size);
    const uint32_t blocks = block_count(0, hops);
    if (threads == 0) threads = offline_pass_default_threads();
    threads = std::clamp(threads, 1u, std::max(blocks, 1u));

    std::vector<int16_t> old_ring;
    std::vector<EstimatorWork> works;
    if (!prepare_workers(threads, old_ring, works)) {
        stream_sequential(n, deliver);
        return;
    }
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    Pass pass{a.recording, old_ring.data(), 0, hops,
              a.vol_threshold.load(std::memory_order_relaxed)};
    std::vector<std::jthread> pool;
    Stream stream;
    if (threads > 1) {
        stream.done.assign(blocks, 0);
        stream.window_blocks = std::max(a.history_len / HOPS_PER_BLOCK, 2u) - 1;
        pass.stream = &stream;
        pool = start_worker_threads(0, static_cast<unsigned>(works.size()),
                                    [&](unsigned t) { run_blocks(pass, works[t]); });
    }
    if (pool.empty()) { // one thread: the caller computes each block and hands it over
        for (uint32_t b = 0; b < blocks; ++b) {
            analyse_block(pass, b, works[0]);
            const uint32_t end = std::min((b + 1) * HOPS_PER_BLOCK, hops);
            a.hop_index.store(end, std::memory_order_release);
            deliver(b * HOPS_PER_BLOCK, end);
        }
    } else {
        take_blocks(pass, stream, blocks, deliver);
        pool.clear(); // joins the workers
    }
    finish_pass(n, hops);
}

void analysis_scan_recording(uint32_t n) {
    if (!analysis_is_set_up()) return;
    if (uint64_t(n) < uint64_t(PARALLEL_FROM_SECONDS) * uint32_t(analysis.sample_rate))
        analysis_scan_recording_sequential(n);
    else
        analysis_scan_recording_threads(n, 0);
}
