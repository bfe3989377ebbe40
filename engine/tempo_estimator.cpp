// Method: the Fourier tempogram of an onset envelope, its phase giving the beat offset (M. Mueller,
// "Fundamentals of Music Processing", Springer 2015, section 6.2), here one Hann-windowed column
// over the whole analysed span.
//
// Tempo estimator: onset envelope of level rises, direct Hann-windowed Fourier sums at 60..240
// BPM, local-maximum candidates by insertion, offset from the phase (atan2).
//
// Once more hops have passed than the history holds, the last history_len hops are analysed in
// time order (while capturing, the last history_len - 100, clear of the slots being written):
// onset[j] belongs to hop start + j and lies at t_j = (start + j) / hop_rate, so the
// phase (and with it the offset) refers to the same timeline as the beat grid.
#include "engine/tempo_estimator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/analysis_state.h"
#include "engine/worker_threads.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

double bin_omega(int32_t b) {
    return (static_cast<double>(b + TEMPO_MIN_BPM) / 60.0) * TWO_PI;
}

void fill_onset(TempoResult& out, uint32_t start, uint32_t count) {
    const AnalysisState& a = analysis;
    out.onset.assign(count, 0.0);
    if (count == 0) return;
    const uint32_t len = a.history_len;
    int32_t prev = a.volume_history[start % len];
    out.onset[0] = prev;
    for (uint32_t i = 1; i < count; ++i) {
        const int32_t level = a.volume_history[(start + i) % len];
        const int32_t rise = level - prev;
        out.onset[i] = rise > 0 ? rise : 0;
        prev = level;
    }
}

struct SumInput {
    const double* onset;
    const double* window;
    uint32_t count;
    uint32_t start;
    double hop_rate;
};

void sum_bin(const SumInput& in, TempoResult& out, int32_t b) {
    const double omega = bin_omega(b);
    double c = 0.0, s = 0.0;
    for (uint32_t j = 0; j < in.count; ++j) {
        const double theta = omega * static_cast<double>(in.start + j) / in.hop_rate;
        c += std::cos(theta) * in.onset[j] * in.window[j];
        s += std::sin(theta) * in.onset[j] * in.window[j];
    }
    const double n = static_cast<double>(in.count);
    out.re[b] = c / n;
    out.im[b] = -s / n;
    out.mag[b] = std::sqrt(out.im[b] * out.im[b] + out.re[b] * out.re[b]);
}

} // namespace

void tempo_compute(TempoResult& out, unsigned threads) {
    const AnalysisState& a = analysis;
    const uint32_t hops = a.hop_index.load(std::memory_order_acquire);
    // While capturing, the capture thread writes the slot of hop_index next, which is the slot
    // of the oldest hop once the history has wrapped: leave the oldest second out then.
    const uint32_t guard = a.capturing.load() ? std::min<uint32_t>(a.history_len, 100) : 0;
    const uint32_t held = a.history_len - guard;
    const uint32_t count = hops > held ? held : hops;
    const uint32_t start = hops - count;
    out.start_hop = start;
    fill_onset(out, start, count);

    // The periodic Hann window over the envelope, 0 at j = 0.
    std::vector<double> window(count);
    for (uint32_t j = 0; j < count; ++j)
        window[j] = 0.5 - 0.5 * std::cos(static_cast<double>(j) * TWO_PI / count);

    const double hop_rate = a.hop_size > 0 ? static_cast<double>(a.sample_rate) / a.hop_size : 0;
    const SumInput in{out.onset.data(), window.data(), count, start, hop_rate};
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, TEMPO_BINS);
    if (count < 1000) threads = 1; // too little work to be worth a thread

    // Each worker takes the next bin until none is left; a bin's sum always runs in the same
    // order on one thread, so the result does not depend on how the bins were shared.
    std::atomic<int32_t> next_bin{0};
    auto work = [&] {
        for (int32_t b; (b = next_bin.fetch_add(1, std::memory_order_relaxed)) < TEMPO_BINS;)
            sum_bin(in, out, b);
    };
    run_on_worker_threads(threads, [&](unsigned) { work(); });

    tempo_pick_candidates(out.mag, out.candidates);
}

void tempo_pick_candidates(const double* mag, int32_t* candidates) {
    std::fill(candidates, candidates + TEMPO_CANDIDATES, -1);
    double prev_diff = 0.0;
    for (int32_t n = 0; n < TEMPO_BINS - 1; ++n) {
        const double diff = mag[n + 1] - mag[n];
        if (prev_diff > 0 && diff <= 0) {
            for (int32_t s = 0; s < TEMPO_CANDIDATES; ++s) {
                if (candidates[s] < 0 || mag[candidates[s]] < mag[n]) {
                    std::copy_backward(candidates + s, candidates + TEMPO_CANDIDATES - 1,
                                       candidates + TEMPO_CANDIDATES);
                    candidates[s] = n;
                    break;
                }
            }
        }
        prev_diff = diff;
    }
}

int32_t tempo_offset_ms(const TempoResult& r, int32_t b) {
    const double omega = bin_omega(b);
    double phi = std::atan2(r.im[b], r.re[b]);
    if (phi < 0) phi += TWO_PI;
    return static_cast<int32_t>((phi / omega) * -1000.0);
}
