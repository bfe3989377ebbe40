// The FFT kernels for processors with AVX2 and FMA: a Pair of neighbouring complex values is one
// 256-bit register. Built with -mavx2 -mfma; only standard headers without inline functions of
// their own are included, so no AVX code leaks into the rest of the program.
#include "engine/fft_kernels_api.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace fft_avx2 {
namespace {

using Cx = __m128d;
inline Cx load(const double* p) {
    return _mm_loadu_pd(p);
}
inline void store(double* p, Cx v) {
    _mm_storeu_pd(p, v);
}
inline Cx add(Cx a, Cx b) {
    return _mm_add_pd(a, b);
}
inline Cx sub(Cx a, Cx b) {
    return _mm_sub_pd(a, b);
}
inline Cx mul_i(Cx b) {
    return _mm_xor_pd(_mm_permute_pd(b, 1), _mm_set_pd(0.0, -0.0));
}
inline Cx cmul(Cx x, double c, double s) {
    return _mm_fmaddsub_pd(x, _mm_set1_pd(c), _mm_mul_pd(_mm_permute_pd(x, 1), _mm_set1_pd(s)));
}

using Pair = __m256d;
inline Pair p_load(const double* p) {
    return _mm256_loadu_pd(p);
}
inline void p_store(double* p, Pair v) {
    _mm256_storeu_pd(p, v);
}
inline Pair p_add(Pair a, Pair b) {
    return _mm256_add_pd(a, b);
}
inline Pair p_sub(Pair a, Pair b) {
    return _mm256_sub_pd(a, b);
}
inline Pair p_swap(Pair a) {
    return _mm256_permute_pd(a, 5);
}
inline Pair p_conj(Pair a) {
    return _mm256_xor_pd(a, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
}
inline Pair p_mul_i(Pair a) {
    return _mm256_xor_pd(p_swap(a), _mm256_set_pd(0.0, -0.0, 0.0, -0.0));
}
// x w: even lanes xr wr - xi wi, odd lanes xi wr + xr wi.
inline Pair p_mul(Pair x, Pair w) {
    return _mm256_fmaddsub_pd(x, _mm256_movedup_pd(w),
                              _mm256_mul_pd(p_swap(x), _mm256_permute_pd(w, 15)));
}
// x conj(w): even lanes xr wr + xi wi, odd lanes xi wr - xr wi.
inline Pair p_mulc(Pair x, Pair w) {
    return _mm256_fmsubadd_pd(x, _mm256_movedup_pd(w),
                              _mm256_mul_pd(p_swap(x), _mm256_permute_pd(w, 15)));
}

// The same products as p_mul and p_mulc, with movedup(w) and permute(w, 15) given.
inline Pair p_mul_split(Pair x, Pair wr, Pair wi) {
    return _mm256_fmaddsub_pd(x, wr, _mm256_mul_pd(p_swap(x), wi));
}
inline Pair p_mulc_split(Pair x, Pair wr, Pair wi) {
    return _mm256_fmsubadd_pd(x, wr, _mm256_mul_pd(p_swap(x), wi));
}
inline Pair p_load2(const double* lo, const double* hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
}
inline void p_store2(double* lo, double* hi, Pair v) {
    _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
}
inline Pair p_dup_even(const double* p) {
    return _mm256_movedup_pd(_mm256_loadu_pd(p));
}
// The sums with one operand's signs flipped in one lane as one instruction: addsub subtracts in
// the even lanes and adds in the odd ones; fmsubadd with a factor 1 (an exact product, so one
// rounding of the sum, as a plain add) adds in the even lanes and subtracts in the odd ones.
inline Pair p_sub_conj(Pair x, Pair y) {
    return _mm256_addsub_pd(x, y);
}
inline Pair p_add_conj(Pair x, Pair y) {
    return _mm256_fmsubadd_pd(x, _mm256_set1_pd(1.0), y);
}
inline Pair p_add_i(Pair a, Pair b) {
    return _mm256_addsub_pd(a, p_swap(b));
}
inline Pair p_sub_i(Pair a, Pair b) {
    return _mm256_fmsubadd_pd(a, _mm256_set1_pd(1.0), p_swap(b));
}

using Quad = __m256d;
inline Quad q_load(const double* p) {
    return _mm256_loadu_pd(p);
}
inline void q_store(double* p, Quad v) {
    _mm256_storeu_pd(p, v);
}
inline Quad q_add(Quad a, Quad b) {
    return _mm256_add_pd(a, b);
}
inline Quad q_mul(Quad a, Quad b) {
    return _mm256_mul_pd(a, b);
}
inline Quad q_set4(double a, double b, double c, double d) {
    return _mm256_set_pd(d, c, b, a);
}
inline Quad q_set(double a, double b) {
    return q_set4(a, a, b, b);
}
inline Pair join_lo(Quad i, Quad c) {
    return _mm256_permute2f128_pd(i, c, 0x20);
}
inline Pair join_hi(Quad i, Quad c) {
    return _mm256_permute2f128_pd(i, c, 0x31);
}

#include "engine/fft_kernels.h"

inline Pair p_reverse(Pair a) {
    return _mm256_permute2f128_pd(a, a, 1);
}

// The real-split pass two points at a time: a_j and a_(j+2) against a_k and a_(k-2), with the
// last single point done as the plain pass does it. The table step is ks = 4 nc / n (kk =
// ks j/2); Unit marks the usual table (nc = n/4), whose neighbouring entries load together.
template <bool Inv, bool Unit>
void real_split_pairs(uint32_t n, double* a, uint32_t nc, const double* c) {
    const uint32_t m = n / 2, ks = Unit ? 1 : 4 * nc / n;
    const __m128d half = _mm_set1_pd(0.5);
    uint32_t j = 2;
    for (; j + 2 < m; j += 4) {
        const uint32_t k = n - j, kk = j / 2 * ks;
        const __m128d wi = Unit ? _mm_loadu_pd(c + kk) : _mm_set_pd(c[kk + ks], c[kk]);
        const __m128d up = Unit ? _mm_permute_pd(_mm_loadu_pd(c + nc - kk - 1), 1)
                                : _mm_set_pd(c[nc - kk - ks], c[nc - kk]);
        const __m128d wr = _mm_sub_pd(half, up);
        const Pair w = _mm256_set_m128d(_mm_unpackhi_pd(wr, wi), _mm_unpacklo_pd(wr, wi));
        const Pair aj = p_load(a + j);
        const Pair ak = p_reverse(p_load(a + k - 2));
        const Pair x = p_sub(aj, p_conj(ak));
        const Pair y = Inv ? p_mulc(x, w) : p_mul(x, w);
        p_store(a + j, p_sub(aj, y));
        p_store(a + k - 2, p_reverse(p_add(ak, p_conj(y))));
    }
    if (j < m) {
        const uint32_t kk = j / 2 * ks;
        real_split_point<Inv>(n, a, j, c[nc - kk], c[kk]);
    }
}

} // namespace

void complex_fft(bool inverse, double* z, uint32_t m, const double* w, uint32_t nw,
                 const double* d) {
    if (m < 2) return;
    if (inverse)
        split_radix<true>(z, m, w, nw, d);
    else
        split_radix<false>(z, m, w, nw, d);
    if (m > 2) bit_reverse(z, m);
}

void real_split_table(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c,
                      const double* t) {
    inverse ? real_split_table<true>(n, a, nc, c, t) : real_split_table<false>(n, a, nc, c, t);
}

void real_split(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c) {
    // Tables built for this n or a larger one (then every ks-th entry serves).
    if (n < 16 || 4 * uint64_t(nc) < n) {
        inverse ? real_split_pass<true>(n, a, nc, c) : real_split_pass<false>(n, a, nc, c);
    } else if (4 * nc == n) {
        inverse ? real_split_pairs<true, true>(n, a, nc, c)
                : real_split_pairs<false, true>(n, a, nc, c);
    } else {
        inverse ? real_split_pairs<true, false>(n, a, nc, c)
                : real_split_pairs<false, false>(n, a, nc, c);
    }
}

bool available() {
    static const bool ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return ok;
}

} // namespace fft_avx2

#else

namespace fft_avx2 {
void complex_fft(bool, double*, uint32_t, const double*, uint32_t, const double*) {}
void real_split(bool, uint32_t, double*, uint32_t, const double*) {}
void real_split_table(bool, uint32_t, double*, uint32_t, const double*, const double*) {}
bool available() {
    return false;
}
} // namespace fft_avx2

#endif
