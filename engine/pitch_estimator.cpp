// Pitch of the newest fft_size ring samples: periodic Hann window, forward FFT, power spectrum,
// inverse FFT (the circular autocorrelation), then a vote over the distances between successive
// autocorrelation peaks above 0.75 of the previous accepted one; the most voted distance,
// refined by the mean over its neighbours, is the period.
#include "engine/pitch_estimator.h"

#include "engine/analysis_state.h"
#include "engine/real_fft.h"

#include <cmath>
#include <limits>

namespace {
constexpr double TWO_PI = 6.283185307179586;
constexpr double PEAK_ACCEPTANCE = 0.75;
} // namespace

void make_hann_window(uint32_t n, std::vector<double>& weights) {
    weights.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * TWO_PI / n);
}

void pitch_estimate() {
    AnalysisState& a = analysis;
    const uint32_t n = a.fft_size;
    double* win = a.window_buf.data();
    double* spec = a.spectrum_buf.data();
    // Oldest sample first: ring[ring_pos .. n-1], then ring[0 .. ring_pos-1].
    const double* weight = a.hann_window.data();
    const int16_t* ring = a.ring.data();
    const uint32_t older = n - a.ring_pos;
    for (uint32_t i = 0; i < older; ++i)
        win[i] = weight[i] * ring[a.ring_pos + i];
    for (uint32_t i = older; i < n; ++i)
        win[i] = weight[i] * ring[i - older];
    RealFft::transform(1, win);
    spec[0] = win[0] * win[0];
    spec[1] = win[1] * win[1];
    for (uint32_t k = 1; k < n / 2; ++k) {
        spec[2 * k] = win[2 * k] * win[2 * k] + win[2 * k + 1] * win[2 * k + 1];
        spec[2 * k + 1] = 0.0;
    }
    RealFft::transform(-1, spec);
    const double lag = estimate_lag(n / 2);
    const double f = static_cast<double>(a.sample_rate) / lag;
    const uint32_t hop = a.hop_index.load(std::memory_order_relaxed);
    a.pitch_history[hop % a.history_len] = f;
    a.hop_index.store(hop + 1, std::memory_order_release);
}

double estimate_lag(uint32_t count) {
    AnalysisState& a = analysis;
    const double* r = a.spectrum_buf.data();
    int32_t* h = a.lag_hist.data();
    const int32_t bins = a.lag_hist_size;
    std::fill(h, h + bins + 1, 0);
    int32_t best = 0;
    uint32_t prev_peak = 0;
    double prev_diff = 0.0;
    for (uint32_t i = 1; i < count; ++i) {
        const double diff = r[i] - r[i - 1];
        if (prev_diff > 0 && diff <= 0) {
            const uint32_t p = i - 1;
            if (r[p] > PEAK_ACCEPTANCE * r[prev_peak]) {
                const uint32_t d = p - prev_peak;
                if (d < static_cast<uint32_t>(bins)) {
                    if (++h[d] > h[best]) best = static_cast<int32_t>(d);
                }
                prev_peak = p;
            }
        }
        prev_diff = diff;
    }
    if (best < 1) return std::numeric_limits<double>::quiet_NaN();
    const int32_t votes = h[best - 1] + h[best] + h[best + 1];
    const int32_t weighted = (best - 1) * h[best - 1] + best * h[best] + (best + 1) * h[best + 1];
    return static_cast<double>(weighted) / static_cast<double>(votes);
}
