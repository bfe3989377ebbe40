// The FFT kernels for the x86-64 baseline: one complex value per SSE2 register (plain doubles
// on other processors); a Pair is two of them.
#include "engine/fft_kernels_api.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fft_baseline {
namespace {

#if defined(__SSE2__)
using Cx = __m128d;
// Unaligned access, so p needs no more than the alignment of a double. The real part lands in the
// low half, the imaginary part in the high half.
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
inline Cx swap(Cx a) {
    return _mm_shuffle_pd(a, a, 1);
}
// _mm_set_pd takes the high half first, so the XOR flips the sign bit of the imaginary part alone.
inline Cx conj(Cx a) {
    return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0));
}
// i(re + i im) = -im + i re: swap the halves, then flip the sign of the low one. 3+4i becomes
// -4+3i.
inline Cx mul_i(Cx b) {
    return _mm_xor_pd(swap(b), _mm_set_pd(0.0, -0.0));
}
// The low half gets re*c - im*s, the high half im*c + re*s. For x = 1+2i, c = 3, s = 4 that is 3-8
// = -5 and 6+4 = 10.
inline Cx cmul(Cx x, double c, double s) {
    return _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(c)), _mm_mul_pd(swap(x), _mm_set_pd(s, -s)));
}
inline double re(Cx a) {
    return _mm_cvtsd_f64(a);
}
// _mm_cvtsd_f64 reads just the low half, so the high half is moved down first.
inline double im(Cx a) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(a, a));
}
#else
struct Cx {
    double r, i;
};
inline Cx load(const double* p) {
    return {p[0], p[1]};
}
inline void store(double* p, Cx v) {
    p[0] = v.r, p[1] = v.i;
}
inline Cx add(Cx a, Cx b) {
    return {a.r + b.r, a.i + b.i};
}
inline Cx sub(Cx a, Cx b) {
    return {a.r - b.r, a.i - b.i};
}
inline Cx swap(Cx a) {
    return {a.i, a.r};
}
inline Cx conj(Cx a) {
    return {a.r, -a.i};
}
inline Cx mul_i(Cx b) {
    return {-b.i, b.r};
}
inline Cx cmul(Cx x, double c, double s) {
    return {x.r * c - x.i * s, x.i * c + x.r * s};
}
inline double re(Cx a) {
    return a.r;
}
inline double im(Cx a) {
    return a.i;
}
#endif

struct Pair {
    Cx lo, hi;
};
inline Pair p_load(const double* p) {
    return {load(p), load(p + 2)};
}
inline void p_store(double* p, Pair v) {
    store(p, v.lo), store(p + 2, v.hi);
}
inline Pair p_add(Pair a, Pair b) {
    return {add(a.lo, b.lo), add(a.hi, b.hi)};
}
inline Pair p_sub(Pair a, Pair b) {
    return {sub(a.lo, b.lo), sub(a.hi, b.hi)};
}
inline Pair p_mul_i(Pair a) {
    return {mul_i(a.lo), mul_i(a.hi)};
}
inline Pair p_swap(Pair a) {
    return {swap(a.lo), swap(a.hi)};
}
inline Pair p_conj(Pair a) {
    return {conj(a.lo), conj(a.hi)};
}
inline Pair p_mul(Pair x, Pair w) {
    return {cmul(x.lo, re(w.lo), im(w.lo)), cmul(x.hi, re(w.hi), im(w.hi))};
}
// Negating the imaginary part of w multiplies by its conjugate: 1+2i with w = 3+4i gives 11+2i.
inline Pair p_mulc(Pair x, Pair w) {
    return {cmul(x.lo, re(w.lo), -im(w.lo)), cmul(x.hi, re(w.hi), -im(w.hi))};
}

// The same products as p_mul and p_mulc, with w given as (re, re) and (im, im) per value.
inline Pair p_mul_split(Pair x, Pair wr, Pair wi) {
    // The first double of each half of wr and wi is enough here; its duplicate is not read.
    return {cmul(x.lo, re(wr.lo), re(wi.lo)), cmul(x.hi, re(wr.hi), re(wi.hi))};
}
inline Pair p_mulc_split(Pair x, Pair wr, Pair wi) {
    return {cmul(x.lo, re(wr.lo), -re(wi.lo)), cmul(x.hi, re(wr.hi), -re(wi.hi))};
}

inline Pair p_load2(const double* lo, const double* hi) {
    return {load(lo), load(hi)};
}
inline void p_store2(double* lo, double* hi, Pair v) {
    store(lo, v.lo), store(hi, v.hi);
}
// Gives the form p_mul_split takes: p at interleaved complex values yields the real parts, p + 1
// the imaginary parts.
inline Pair p_dup_even(const double* p) {
    const double v[4] = {p[0], p[0], p[2], p[2]};
    return p_load(v);
}
// Subtracts the real parts but adds the imaginary ones.
inline Pair p_sub_conj(Pair x, Pair y) {
    return p_sub(x, p_conj(y));
}
inline Pair p_add_conj(Pair x, Pair y) {
    return p_add(x, p_conj(y));
}
// Per value: (a.re - b.im, a.im + b.re).
inline Pair p_add_i(Pair a, Pair b) {
    return p_add(a, p_mul_i(b));
}
inline Pair p_sub_i(Pair a, Pair b) {
    return p_sub(a, p_mul_i(b));
}

using Quad = Pair; // (t0, t1), (t2, t3)
inline Quad q_load(const double* p) {
    return p_load(p);
}
inline void q_store(double* p, Quad v) {
    p_store(p, v);
}
inline Quad q_add(Quad a, Quad b) {
    return p_add(a, b);
}
// Arguments are in memory order, a becoming t0, unlike _mm_set_pd.
inline Quad q_set4(double a, double b, double c, double d) {
    const double v[4] = {a, b, c, d};
    return p_load(v);
}
inline Quad q_set(double a, double b) {
    return q_set4(a, a, b, b);
}
// Element by element, not a complex product: (1,2,3,4) times (5,6,7,8) is (5,12,21,32).
inline Quad q_mul(Quad a, Quad b) {
#if defined(__SSE2__)
    return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
#else
    return {{a.lo.r * b.lo.r, a.lo.i * b.lo.i}, {a.hi.r * b.hi.r, a.hi.i * b.hi.i}};
#endif
}
// Keeps t0 and t1 of both inputs, those of i first; join_hi does the same with t2 and t3.
inline Pair join_lo(Quad i, Quad c) {
    return {i.lo, c.lo};
}
inline Pair join_hi(Quad i, Quad c) {
    return {i.hi, c.hi};
}

#include "engine/fft_kernels.h"

} // namespace

void complex_fft(bool inverse, double* z, uint32_t m, const double* w, uint32_t nw,
                 const double* d) {
    // The transform of a single value is that value, so z stays as it is.
    if (m < 2) return;
    if (inverse)
        split_radix<true>(z, m, w, nw, d);
    else
        split_radix<false>(z, m, w, nw, d);
    // With m = 2 the index has one bit, and reversing it moves nothing.
    if (m > 2) bit_reverse(z, m);
}

void real_split_table(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c,
                      const double* t) {
    // The explicit template argument selects the kernel template of the same name, so this does
    // not call itself.
    inverse ? real_split_table<true>(n, a, nc, c, t) : real_split_table<false>(n, a, nc, c, t);
}

void real_split(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c) {
    if (inverse)
        real_split_pass<true>(n, a, nc, c);
    else
        real_split_pass<false>(n, a, nc, c);
}

} // namespace fft_baseline
