// Pitch of the newest fft_size ring samples: periodic Hann window, forward FFT, power spectrum,
// inverse FFT (the circular autocorrelation), then a vote over the distances between successive
// autocorrelation peaks above 0.75 of the previous accepted one; the most voted distance,
// refined by the mean over its neighbours, is the period. The window and power-spectrum loops
// use SSE2 two lanes at a time: exact conversions and the same products and sums as the scalar
// loops, so the bits are the same.
#include "engine/pitch_estimator.h"

#include "engine/analysis_state.h"
#include "engine/real_fft.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr double TWO_PI = 6.283185307179586;
constexpr double PEAK_ACCEPTANCE = 0.75;

// out[i] = weight[i] * s[i] for i < count.
void apply_window(const double* weight, const int16_t* s, double* out, uint32_t count) {
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        const __m128d d0 = _mm_cvtepi32_pd(lo);
        const __m128d d1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE));
        const __m128d d2 = _mm_cvtepi32_pd(hi);
        const __m128d d3 = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE));
        _mm_storeu_pd(out + i, _mm_mul_pd(_mm_loadu_pd(weight + i), d0));
        _mm_storeu_pd(out + i + 2, _mm_mul_pd(_mm_loadu_pd(weight + i + 2), d1));
        _mm_storeu_pd(out + i + 4, _mm_mul_pd(_mm_loadu_pd(weight + i + 4), d2));
        _mm_storeu_pd(out + i + 6, _mm_mul_pd(_mm_loadu_pd(weight + i + 6), d3));
    }
#endif
    for (; i < count; ++i)
        out[i] = weight[i] * s[i];
}

// Power spectrum of the packed spectrum win (n >= 2) into spec, as a packed real spectrum with
// zero imaginary parts: spec[2k] = re^2 + im^2, spec[2k+1] = 0; bins 0 and n/2 squared alone.
void power_spectrum(const double* win, double* spec, uint32_t n) {
    spec[0] = win[0] * win[0];
    spec[1] = win[1] * win[1];
    uint32_t k = 1;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n / 2; k += 2) {
        const __m128d a = _mm_loadu_pd(win + 2 * k);     // re_k, im_k
        const __m128d b = _mm_loadu_pd(win + 2 * k + 2); // re_k+1, im_k+1
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d b2 = _mm_mul_pd(b, b);
        const __m128d p = _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
        _mm_storeu_pd(spec + 2 * k, _mm_unpacklo_pd(p, zero));
        _mm_storeu_pd(spec + 2 * k + 2, _mm_unpackhi_pd(p, zero));
    }
#endif
    for (; k < n / 2; ++k) {
        spec[2 * k] = win[2 * k] * win[2 * k] + win[2 * k + 1] * win[2 * k + 1];
        spec[2 * k + 1] = 0.0;
    }
}
} // namespace

void PitchWork::setup(uint32_t n, int32_t bins) {
    window.assign(n, 0.0);
    spectrum.assign(n, 0.0);
    lag_hist.assign(static_cast<size_t>(bins) + 1, 0);
}

void make_hann_window(uint32_t n, AlignedDoubles& weights) {
    weights.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * TWO_PI / n);
}

double pitch_of_block(const int16_t* older, uint32_t older_len, const int16_t* newer,
                      PitchWork& work) {
    const AnalysisState& a = analysis;
    const uint32_t n = a.fft_size;
    const double* weight = a.hann_window.data();
    double* win = work.window.data();
    double* spec = work.spectrum.data();
    apply_window(weight, older, win, older_len);
    apply_window(weight + older_len, newer, win + older_len, n - older_len);
    a.fft.run(1, win);
    power_spectrum(win, spec, n);
    a.fft.run(-1, spec);
    const double lag = estimate_lag(spec, work.lag_hist.data(), a.lag_hist_size, n / 2);
    return static_cast<double>(a.sample_rate) / lag;
}

double estimate_lag(uint32_t count) {
    PitchWork& work = analysis.estimator_work.autocorrelation;
    return estimate_lag(work.spectrum.data(), work.lag_hist.data(), analysis.lag_hist_size, count);
}

double estimate_lag(const double* r, int32_t* h, int32_t bins, uint32_t count) {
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
