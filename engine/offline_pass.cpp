// The offline pass over the recording. Hop h's window is the fft_size samples that end with the
// hop's last sample: with the ring's content at the start of the pass (oldest first) put before
// the recording, ext[(h+1) hop_size .. (h+1) hop_size + fft_size). So the hops are independent:
// workers take blocks of hops from a shared counter, each with its own work buffers, and share
// the sizes, the window weights and the FFT tables read-only (built at set-up, only read by
// later transforms). Of more than history_len hops only the last history_len survive in the
// histories, so only those are computed. Ring, ring_pos, hop_fill and hop_index end as the
// sample-by-sample pass leaves them, and the same estimator code gives the same bits.
#include "engine/offline_pass.h"

#include "engine/analysis_state.h"
#include "engine/estimator_work.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

constexpr unsigned MAX_THREADS = 8;
constexpr uint32_t HOPS_PER_BLOCK = 64;
// Shorter inputs take the reference pass: starting threads would cost more than they save.
constexpr uint32_t PARALLEL_FROM_SECONDS = 2;

struct Pass {
    const int16_t* recording;
    const int16_t* old_ring; // the ring at the start of the pass, oldest first
    uint32_t first_hop, end_hop;
    int32_t threshold;
    std::atomic<uint32_t> next_block{0};
};

// Peak-to-peak level of one hop's samples: max(0, largest) - min(0, smallest).
uint16_t hop_level(const int16_t* s, uint32_t count) {
    int16_t max = 0, min = 0;
    for (uint32_t i = 0; i < count; ++i) {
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

void run_blocks(Pass& pass, EstimatorWork& work) {
    for (;;) {
        const uint64_t block = pass.next_block.fetch_add(1, std::memory_order_relaxed);
        const uint64_t first = pass.first_hop + block * HOPS_PER_BLOCK;
        if (first >= pass.end_hop) return;
        const uint32_t end = uint32_t(std::min<uint64_t>(first + HOPS_PER_BLOCK, pass.end_hop));
        for (uint32_t h = uint32_t(first); h < end; ++h)
            analyse_hop(pass, h, work);
    }
}

// Runs the pass's blocks on `threads` threads, the caller included; a thread that cannot be
// started leaves its share to the others.
void run_workers(Pass& pass, std::vector<EstimatorWork>& works) {
    std::vector<std::thread> pool;
    for (size_t t = 1; t < works.size(); ++t) {
        try {
            pool.emplace_back(run_blocks, std::ref(pass), std::ref(works[t]));
        } catch (const std::system_error&) {
            break;
        }
    }
    run_blocks(pass, works[0]);
    for (std::thread& t : pool)
        t.join();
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

unsigned offline_pass_default_threads() {
    unsigned count = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::clamp(count, 1u, MAX_THREADS);
}

void analysis_scan_recording_sequential(uint32_t n) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up()) return; // the caller sets the sizes up first
    n = clamp_to_recording(n);
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    a.hop_fill = 0;
    HopRange range;
    for (uint32_t k = 0; k < n; ++k)
        analysis_push_sample(range, a.recording[k], false);
}

void analysis_scan_recording_threads(uint32_t n, unsigned threads) {
    AnalysisState& a = analysis;
    if (!analysis_is_set_up()) return;
    n = clamp_to_recording(n);
    const uint32_t hop = static_cast<uint32_t>(a.hop_size);
    const uint32_t hops = n / hop;
    const uint32_t first = hops > a.history_len ? hops - a.history_len : 0;
    const uint32_t blocks = (hops - first + HOPS_PER_BLOCK - 1) / HOPS_PER_BLOCK;
    if (threads == 0) threads = offline_pass_default_threads();
    threads = std::clamp(threads, 1u, std::max(blocks, 1u));

    std::vector<int16_t> old_ring;
    std::vector<EstimatorWork> works;
    try {
        old_ring.resize(a.fft_size);
        works.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) {
            EstimatorWork work;
            estimator_work_setup(work, a.fft_size, a.lag_hist_size);
            works.push_back(std::move(work));
        }
    } catch (const std::bad_alloc&) {
        if (works.empty()) { // no memory for even one worker: the reference needs none
            analysis_scan_recording_sequential(n);
            return;
        }
    }
    for (uint32_t i = 0; i < a.fft_size; ++i)
        old_ring[i] = a.ring[(a.ring_pos + i) % a.fft_size];

    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    Pass pass{a.recording, old_ring.data(), first, hops,
              a.vol_threshold.load(std::memory_order_relaxed)};
    if (hops > 0) run_workers(pass, works);
    advance_ring(a.recording, n);
    a.hop_fill = static_cast<int32_t>(n % hop);
    a.hop_index.store(hops, std::memory_order_release);
}

void analysis_scan_recording(uint32_t n) {
    if (!analysis_is_set_up()) return;
    if (uint64_t(n) < uint64_t(PARALLEL_FROM_SECONDS) * uint32_t(analysis.sample_rate))
        analysis_scan_recording_sequential(n);
    else
        analysis_scan_recording_threads(n, 0);
}
