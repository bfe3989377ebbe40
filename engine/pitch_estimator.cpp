// Method: autocorrelation pitch detection, the autocorrelation computed through the power
// spectrum (the Wiener-Khinchin theorem; L. R. Rabiner, "On the use of autocorrelation analysis
// for pitch detection", IEEE Trans. ASSP 25(1), 1977), with this program's own period rule: a
// histogram vote over the distances between successive strong peaks.
//
// Pitch of the newest fft_size ring samples: periodic Hann window, forward FFT, power spectrum,
// inverse FFT (the circular autocorrelation, taken as a cosine transform of half the size), then
// a vote over the distances between successive autocorrelation peaks above 0.75 of the previous
// accepted one; the most voted distance, refined by the mean over its neighbours, is the period.
// The window loop uses SSE2 two lanes at a time: exact conversions and the same products as the
// scalar loop, so the bits are the same.
#include "engine/pitch_estimator.h"

#include "engine/analysis_state.h"
#include "engine/real_fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Four lanes where the processor has AVX2 (picked at run time; FMA is not used, so every
// product and sum is the one the two-lane loops compute, and the lanes accumulate the same
// terms in the same order).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define SORVANA_PITCH_AVX2 1
#include <immintrin.h>
#endif

namespace {
constexpr double TWO_PI = 6.283185307179586;
constexpr double PEAK_ACCEPTANCE = 0.75;

#if defined(SORVANA_PITCH_AVX2)
const bool avx2_present = __builtin_cpu_supports("avx2");
std::atomic<bool> use_avx2{avx2_present};

// apply_window eight samples a step in four lanes; returns how many it did.
__attribute__((target("avx2"))) uint32_t apply_window_avx2(const double* weight, const int16_t* s,
                                                           double* out, uint32_t count) {
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m256i wide = _mm256_cvtepi16_epi32(x);
        const __m256d d0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(wide));
        const __m256d d1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_loadu_pd(weight + i), d0));
        _mm256_storeu_pd(out + i + 4, _mm256_mul_pd(_mm256_loadu_pd(weight + i + 4), d1));
    }
    return i;
}
#endif

// out[i] = weight[i] * s[i] for i < count.
void apply_window(const double* weight, const int16_t* s, double* out, uint32_t count) {
    uint32_t i = 0;
#if defined(SORVANA_PITCH_AVX2)
    if (use_avx2.load(std::memory_order_relaxed)) i = apply_window_avx2(weight, s, out, count);
#endif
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

#if defined(SORVANA_PITCH_AVX2)
// (P_k .. P_k+3) from the packed spectrum at 2k: re^2 + im^2, as the two-lane loop adds.
__attribute__((target("avx2"))) inline __m256d power4(const double* x, uint32_t k) {
    const __m256d a = _mm256_loadu_pd(x + 2 * k), b = _mm256_loadu_pd(x + 2 * k + 4);
    const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
    return _mm256_permute4x64_pd(sums, 0xD8); // (P_k, P_k+2, P_k+1, P_k+3) put in order
}

__attribute__((target("avx2"))) inline __m256d reverse4(__m256d v) {
    return _mm256_permute4x64_pd(v, 0x1B);
}

// The main loop of fold_power_spectrum for a table of the transform's own length (ks 1), four
// bins a step: bins j .. j+3 from the front, m-j .. m-j-3 from the back. lanes gets the four
// cosine sums; returns the first bin not done.
__attribute__((target("avx2"))) uint32_t fold_avx2(const double* x, double* r, uint32_t m,
                                                   const double* c, uint32_t nc, uint32_t j,
                                                   double lanes[4]) {
    const uint32_t h = m / 2;
    const __m256d half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2.0);
    __m256d lane = _mm256_setzero_pd();
    for (; j + 3 < h; j += 4) {
        const __m256d a = power4(x, j), b = reverse4(power4(x, m - j - 3));
        const __m256d sine = _mm256_mul_pd(two, reverse4(_mm256_loadu_pd(c + nc - j - 3)));
        const __m256d cosine = _mm256_mul_pd(two, _mm256_loadu_pd(c + j));
        const __m256d mean = _mm256_mul_pd(half, _mm256_add_pd(a, b));
        const __m256d diff = _mm256_sub_pd(a, b);
        const __m256d sd = _mm256_mul_pd(sine, diff);
        _mm256_storeu_pd(r + j, _mm256_sub_pd(mean, sd));
        _mm256_storeu_pd(r + m - j - 3, reverse4(_mm256_add_pd(mean, sd)));
        lane = _mm256_add_pd(lane, _mm256_mul_pd(cosine, diff));
    }
    _mm256_storeu_pd(lanes, lane);
    return j;
}
#endif

// Folds the power spectrum of x into r (see autocorrelation) and returns the start of the odd
// outputs. Two bins a step with SSE2 (four with AVX2); the sum of the cosine terms runs in four
// lanes.
double fold_power_spectrum(const double* x, double* r, uint32_t m, const double* c, uint32_t nc,
                           uint32_t ks) {
    const uint32_t h = m / 2;
    const auto power = [x](uint32_t j) {
        return x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1];
    };
    const double p0 = x[0] * x[0], pm = x[1] * x[1];
    double odd = 0.5 * (p0 - pm);
    r[0] = 0.5 * (p0 + pm);
    r[h] = power(h);
    uint32_t j = 1;
#if defined(__SSE2__)
    const auto power2 = [x](uint32_t k, uint32_t l) { // (P_k, P_l)
        const __m128d a = _mm_loadu_pd(x + 2 * k), b = _mm_loadu_pd(x + 2 * l);
        const __m128d a2 = _mm_mul_pd(a, a), b2 = _mm_mul_pd(b, b);
        return _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
    };
    const __m128d half = _mm_set1_pd(0.5), two = _mm_set1_pd(2.0);
    __m128d lane01 = _mm_setzero_pd(), lane23 = _mm_setzero_pd();
#if defined(SORVANA_PITCH_AVX2)
    if (use_avx2.load(std::memory_order_relaxed) && ks == 1) {
        double wide[4];
        j = fold_avx2(x, r, m, c, nc, j, wide);
        lane01 = _mm_loadu_pd(wide);
        lane23 = _mm_loadu_pd(wide + 2);
    }
#endif
    for (; j + 3 < h; j += 4) {
        for (uint32_t u = 0; u < 4; u += 2) {
            const uint32_t k = j + u;
            const __m128d a = power2(k, k + 1), b = power2(m - k, m - k - 1);
            __m128d sine, cosine;
            if (ks == 1) { // the table of this length: neighbouring entries
                const __m128d down = _mm_loadu_pd(c + nc - k - 1);
                sine = _mm_mul_pd(two, _mm_shuffle_pd(down, down, 1));
                cosine = _mm_mul_pd(two, _mm_loadu_pd(c + k));
            } else {
                sine = _mm_mul_pd(two, _mm_set_pd(c[nc - (k + 1) * ks], c[nc - k * ks]));
                cosine = _mm_mul_pd(two, _mm_set_pd(c[(k + 1) * ks], c[k * ks]));
            }
            const __m128d mean = _mm_mul_pd(half, _mm_add_pd(a, b)), diff = _mm_sub_pd(a, b);
            const __m128d sd = _mm_mul_pd(sine, diff);
            _mm_storeu_pd(r + k, _mm_sub_pd(mean, sd));
            const __m128d up = _mm_add_pd(mean, sd); // r[m-k], r[m-k-1]
            _mm_storeu_pd(r + m - k - 1, _mm_shuffle_pd(up, up, 1));
            __m128d& lane = u == 0 ? lane01 : lane23;
            lane = _mm_add_pd(lane, _mm_mul_pd(cosine, diff));
        }
    }
    double lanes[4];
    _mm_storeu_pd(lanes, lane01);
    _mm_storeu_pd(lanes + 2, lane23);
    odd += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; j < h; ++j) {
        const double a = power(j), b = power(m - j);
        const double sine = 2 * c[nc - j * ks], cosine = 2 * c[j * ks];
        const double mean = 0.5 * (a + b), diff = a - b;
        r[j] = mean - sine * diff;
        r[m - j] = mean + sine * diff;
        odd += cosine * diff;
    }
    return odd;
}

// r[1] = first and r[k] = r[k-2] + r[k] for odd k = 3 .. m-1, eight entries a step: the carry
// takes one addition per step, the sums inside a step do not wait for it.
void odd_prefix_sums(double* r, uint32_t m, double first) {
    r[1] = first;
    double carry = first;
    uint32_t k = 3;
    for (; k + 14 < m; k += 16) {
        const double a0 = r[k], a1 = r[k + 2], a2 = r[k + 4], a3 = r[k + 6];
        const double a4 = r[k + 8], a5 = r[k + 10], a6 = r[k + 12], a7 = r[k + 14];
        const double s01 = a0 + a1, s23 = a2 + a3, s45 = a4 + a5, s67 = a6 + a7;
        const double s03 = s01 + s23, s47 = s45 + s67;
        const double mid = carry + s03;
        r[k] = carry + a0;
        r[k + 2] = carry + s01;
        r[k + 4] = carry + (s01 + a2);
        r[k + 6] = mid;
        r[k + 8] = mid + a4;
        r[k + 10] = mid + s45;
        r[k + 12] = mid + (s45 + a6);
        carry += s03 + s47;
        r[k + 14] = carry;
    }
    for (; k < m; k += 2) {
        carry += r[k];
        r[k] = carry;
    }
}

// The autocorrelation r[0 .. n/2-1] (times n/2) of the block of n = fft.size samples whose
// packed spectrum is x.
// The inverse transform of the power spectrum P is real and even, so its first half is the
// cosine transform F_k = (P_0 + (-1)^k P_m)/2 + sum_{j=1}^{m-1} P_j cos(pi j k / m), m = n/2,
// which one real FFT of m points gives (half the size of the full inverse): P is folded into
// g_j = (P_j + P_(m-j))/2 - sin(pi j/m) (P_j - P_(m-j)) and g_(m-j) the same with +, and after
// the FFT the even outputs are in place and the odd ones are running sums of the sine parts,
// started from (P_0 - P_m)/2 + sum_j cos(pi j/m) (P_j - P_(m-j)). sin and cos of pi j/m are
// twice the real-split table's entries c[nc - j] and c[j] (its angle step is pi/(2 nc)).
void autocorrelation(const double* x, double* r, const RealFft& fft, bool pass_tables) {
    const uint32_t m = fft.size / 2;
    // Only read: the tables are built for fft.size, so the transform of m finds them built.
    int32_t* ip = const_cast<int32_t*>(fft.ip.data());
    double* w = const_cast<double*>(fft.w.data());
    const uint32_t nc = static_cast<uint32_t>(ip[1]);
    const double first = fold_power_spectrum(x, r, m, w + ip[0], nc, 2 * nc / m);
    real_fft(m, 1, r, ip, w, pass_tables && !fft.passes.empty() ? fft.passes.data() : nullptr);
    odd_prefix_sums(r, m, first);
}
} // namespace

bool pitch_wide_loops_available() {
#if defined(SORVANA_PITCH_AVX2)
    return avx2_present;
#else
    return false;
#endif
}

void pitch_use_wide_loops(bool on) {
#if defined(SORVANA_PITCH_AVX2)
    use_avx2.store(on && avx2_present);
#else
    (void)on;
#endif
}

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
    if (work.pass_tables)
        a.fft.run(1, win);
    else
        a.fft.run_compact(1, win);
    if (n >= 16) {
        autocorrelation(win, spec, a.fft, work.pass_tables);
    } else {
        power_spectrum(win, spec, n);
        a.fft.run(-1, spec);
    }
    const double lag = estimate_lag(spec, work.lag_hist.data(), a.lag_hist_size, n / 2);
    return static_cast<double>(a.sample_rate) / lag;
}

double estimate_lag(uint32_t count) {
    PitchWork& work = analysis.estimator_work.autocorrelation;
    return estimate_lag(work.spectrum.data(), work.lag_hist.data(), analysis.lag_hist_size, count);
}

#if defined(SORVANA_PITCH_AVX2)
namespace {
// The signs of the differences d = r[i] - r[i-1] for i = first .. first + 8 blocks - 1, eight a
// byte: bit j of up[b] for d above 0, of down[b] for d at or below 0 (ordered comparisons, as
// the two-lane loop makes them).
__attribute__((target("avx2"))) void difference_signs_avx2(const double* r, uint32_t first,
                                                           uint32_t blocks, uint8_t* up,
                                                           uint8_t* down) {
    const __m256d zero = _mm256_setzero_pd();
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t i = first + 8 * b;
        const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(r + i), _mm256_loadu_pd(r + i - 1));
        const __m256d d1 = _mm256_sub_pd(_mm256_loadu_pd(r + i + 4), _mm256_loadu_pd(r + i + 3));
        up[b] = static_cast<uint8_t>(_mm256_movemask_pd(_mm256_cmp_pd(d0, zero, _CMP_GT_OQ)) |
                                     _mm256_movemask_pd(_mm256_cmp_pd(d1, zero, _CMP_GT_OQ)) << 4);
        down[b] =
            static_cast<uint8_t>(_mm256_movemask_pd(_mm256_cmp_pd(d0, zero, _CMP_LE_OQ)) |
                                 _mm256_movemask_pd(_mm256_cmp_pd(d1, zero, _CMP_LE_OQ)) << 4);
    }
}
} // namespace
#endif

// A peak at p = i-1 where the difference r[i] - r[i-1] falls to 0 or below after a rise (the
// first difference counts as no rise). The differences are taken eight a step with SSE2 (the
// same subtractions and ordered comparisons, so a NaN neither rises nor falls), and the peaks
// are then voted on one by one in order.
double estimate_lag(const double* r, int32_t* h, int32_t bins, uint32_t count) {
    std::fill(h, h + bins + 1, 0);
    int32_t best = 0;
    uint32_t prev_peak = 0;
    const auto vote = [&](uint32_t p) {
        if (!(r[p] > PEAK_ACCEPTANCE * r[prev_peak])) return;
        const uint32_t d = p - prev_peak;
        if (d < static_cast<uint32_t>(bins)) {
            if (++h[d] > h[best]) best = static_cast<int32_t>(d);
        }
        prev_peak = p;
    };
    uint32_t i = 1;
    bool rose = false; // the difference before i was above 0
#if defined(SORVANA_PITCH_AVX2)
    if (use_avx2.load(std::memory_order_relaxed)) {
        constexpr uint32_t PIECE = 256; // blocks of eight signs at a time
        uint8_t ups[PIECE], downs[PIECE];
        while (i + 8 <= count) {
            const uint32_t blocks = std::min<uint32_t>(PIECE, (count - i) / 8);
            difference_signs_avx2(r, i, blocks, ups, downs);
            for (uint32_t b = 0; b < blocks; ++b, i += 8) {
                const unsigned up = ups[b], down = downs[b];
                for (unsigned peaks = ((up << 1) | unsigned(rose)) & down; peaks;
                     peaks &= peaks - 1)
                    vote(i - 1 + static_cast<uint32_t>(__builtin_ctz(peaks)));
                rose = (up >> 7) & 1;
            }
        }
    }
#endif
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    for (; i + 8 <= count; i += 8) {
        unsigned up = 0, down = 0; // bit j: difference at i + j above 0, at or below 0
#pragma GCC unroll 4
        for (uint32_t v = 0; v < 8; v += 2) {
            const __m128d diff = _mm_sub_pd(_mm_loadu_pd(r + i + v), _mm_loadu_pd(r + i + v - 1));
            up |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(diff, zero))) << v;
            down |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(diff, zero))) << v;
        }
        for (unsigned peaks = ((up << 1) | unsigned(rose)) & down; peaks; peaks &= peaks - 1)
            vote(i - 1 + static_cast<uint32_t>(__builtin_ctz(peaks)));
        rose = (up >> 7) & 1;
    }
#endif
    for (; i < count; ++i) {
        const double diff = r[i] - r[i - 1];
        if (rose && diff <= 0) vote(i - 1);
        rose = diff > 0;
    }
    if (best < 1) return std::numeric_limits<double>::quiet_NaN();
    const int32_t votes = h[best - 1] + h[best] + h[best + 1];
    const int32_t weighted = (best - 1) * h[best - 1] + best * h[best] + (best + 1) * h[best + 1];
    return static_cast<double>(weighted) / static_cast<double>(votes);
}
