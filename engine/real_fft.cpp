// Packed real DFT: a complex FFT of N/2 points over the interleaved data plus a real-split pass.
//
// The complex FFT is a recursive split-radix decimation in frequency: each pass turns a block of
// m points into one half block (even outputs) and two quarter blocks (outputs 1 and 3 mod 4),
// with the twiddles w^k and w^3k read from the sub-table of fft_w built for that block size.
// Blocks of 16 points or fewer use fixed kernels; a final bit-reversal puts the output in
// natural order. One complex value is one SSE2 register where available.
#include "engine/real_fft.h"

#include "engine/analysis_state.h"

#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Tables --------------------------------------------------------------------------------

// Block offsets of the bit-reversal permutation, for a complex table of size nw.
void build_bitrev_offsets(int32_t nw, int32_t* ip) {
    ip[2] = 0;
    ip[3] = 16;
    int32_t m = 2;
    for (int32_t l = nw; l > 32; l >>= 2) {
        for (int32_t j = m; j < 2 * m; ++j) {
            ip[m + j] = 4 * ip[j];
            ip[2 * m + j] = 4 * ip[j] + 16 * m;
        }
        m *= 2;
    }
}

// Complex twiddles for nw at w[0..nw-3]: the top table, then one sub-table per halved size.
void build_twiddles(int32_t nw, int32_t* ip, double* w) {
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2) return;
    int32_t h = nw / 2;
    const double delta = std::atan(1.0) / h;
    const double c4 = std::cos(delta * h);
    w[0] = 1;
    w[1] = c4;
    if (h == 4) {
        w[2] = std::cos(delta * 2);
        w[3] = std::sin(delta * 2);
    } else if (h > 4) {
        build_bitrev_offsets(nw, ip);
        w[2] = 0.5 / std::cos(delta * 2);
        w[3] = 0.5 / std::cos(delta * 6);
        for (int32_t j = 4; j < h; j += 4) {
            w[j] = std::cos(delta * j);
            w[j + 1] = std::sin(delta * j);
            w[j + 2] = std::cos(delta * (3 * j));
            w[j + 3] = -std::sin(delta * (3 * j));
        }
    }
    for (int32_t p = 0; h > 2;) {
        const int32_t q = p + h;
        h /= 2;
        w[q] = 1;
        w[q + 1] = c4;
        if (h == 4) {
            w[q + 2] = w[p + 4];
            w[q + 3] = w[p + 5];
        } else if (h > 4) {
            w[q + 2] = 0.5 / w[p + 4];
            w[q + 3] = 0.5 / w[p + 6];
            for (int32_t j = 4; j < h; j += 4)
                std::memcpy(w + q + j, w + p + 2 * j, 4 * sizeof(double));
        }
        p = q;
    }
}

// Real-split table for nc: c[j] = cos/2 and c[nc-j] = sin/2 of j * (pi/4)/(nc/2).
void build_split_table(int32_t nc, double* c) {
    const int32_t m = nc / 2;
    const double delta = std::atan(1.0) / m;
    c[0] = std::cos(delta * m);
    c[m] = 0.5 * c[0];
    for (int32_t j = 1; j < m; ++j) {
        c[j] = 0.5 * std::cos(delta * j);
        c[nc - j] = 0.5 * std::sin(delta * j);
    }
}

// ---- One complex value -----------------------------------------------------------------------

#if defined(__SSE2__)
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
// i * b
inline Cx mul_i(Cx b) {
    return _mm_xor_pd(_mm_shuffle_pd(b, b, 1), _mm_set_pd(0.0, -0.0));
}
// x * (c + i s)
inline Cx cmul(Cx x, double c, double s) {
    return _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(c)),
                      _mm_mul_pd(_mm_shuffle_pd(x, x, 1), _mm_set_pd(s, -s)));
}
#else
struct Cx {
    double re, im;
};
inline Cx load(const double* p) {
    return {p[0], p[1]};
}
inline void store(double* p, Cx v) {
    p[0] = v.re, p[1] = v.im;
}
inline Cx add(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cx sub(Cx a, Cx b) {
    return {a.re - b.re, a.im - b.im};
}
inline Cx mul_i(Cx b) {
    return {-b.im, b.re};
}
inline Cx cmul(Cx x, double c, double s) {
    return {x.re * c - x.im * s, x.im * c + x.re * s};
}
#endif

// ---- Split-radix passes --------------------------------------------------------------------
// Inv selects the backward transform: exponent -, so i becomes -i and twiddles are conjugated.

// One L-shaped butterfly at offset k of a block whose quarter is q points (z in doubles).
template <bool Inv>
inline void butterfly(double* z, uint32_t q, uint32_t k, double c1, double s1, double c3,
                      double s3) {
    double* p0 = z + 2 * k;
    double* p1 = p0 + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const Cx x0 = load(p0), x1 = load(p1), x2 = load(p2), x3 = load(p3);
    store(p0, add(x0, x2));
    store(p1, add(x1, x3));
    const Cx a = sub(x0, x2);
    const Cx ib = mul_i(sub(x1, x3));
    const Cx u = Inv ? sub(a, ib) : add(a, ib);
    const Cx v = Inv ? add(a, ib) : sub(a, ib);
    store(p2, cmul(u, c1, Inv ? -s1 : s1));
    store(p3, cmul(v, c3, Inv ? -s3 : s3));
}

template <bool Inv> inline void butterfly0(double* z, uint32_t q) {
    double* p1 = z + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const Cx x0 = load(z), x1 = load(p1), x2 = load(p2), x3 = load(p3);
    store(z, add(x0, x2));
    store(p1, add(x1, x3));
    const Cx a = sub(x0, x2);
    const Cx ib = mul_i(sub(x1, x3));
    store(p2, Inv ? sub(a, ib) : add(a, ib));
    store(p3, Inv ? add(a, ib) : sub(a, ib));
}

// Butterfly at k with w^k = c1 + i s1 and w^3k = c3 - i m3 (the table's form), and at q - k,
// where w^(q-k) = s1 + i c1 and w^3(q-k) = m3 - i c3.
template <bool Inv>
inline void butterfly_pair(double* z, uint32_t q, uint32_t k, double c1, double s1, double c3,
                           double m3) {
    butterfly<Inv>(z, q, k, c1, s1, c3, -m3);
    butterfly<Inv>(z, q, q - k, s1, c1, m3, -c3);
}

// Split-radix pass over a block of m >= 32 points with the sub-table t built for m.
// t[j..j+3] = cos, sin, cos 3x, -sin 3x of x = 2 pi (j/2) / m for j = 4, 8, ... < m/4; the
// odd k between two entries come from their sums times t[2] (for x) and t[3] (for 3x).
template <bool Inv> void split_pass(double* z, uint32_t m, const double* t) {
    const uint32_t q = m / 4;
    const double e1 = t[2], e3 = t[3], c4 = t[1];
    butterfly0<Inv>(z, q);
    double pc1 = 1, ps1 = 0, pc3 = 1, pm3 = 0;
    for (uint32_t j = 4; j < q; j += 4) {
        const double cc1 = t[j], cs1 = t[j + 1], cc3 = t[j + 2], cm3 = t[j + 3];
        butterfly_pair<Inv>(z, q, j / 2 - 1, (pc1 + cc1) * e1, (ps1 + cs1) * e1, (pc3 + cc3) * e3,
                            (pm3 + cm3) * e3);
        butterfly_pair<Inv>(z, q, j / 2, cc1, cs1, cc3, cm3);
        pc1 = cc1, ps1 = cs1, pc3 = cc3, pm3 = cm3;
    }
    // The entry at x = pi/4 is implicit: cos = sin = c4, cos 3x = -c4, -sin 3x = -c4.
    butterfly_pair<Inv>(z, q, q / 2 - 1, (pc1 + c4) * e1, (ps1 + c4) * e1, (pc3 - c4) * e3,
                        (pm3 - c4) * e3);
    butterfly<Inv>(z, q, q / 2, c4, c4, -c4, c4);
}

constexpr double C4 = 0.70710678118654752440;
constexpr double C8 = 0.92387953251128675613;
constexpr double S8 = 0.38268343236508977173;

// Fixed kernels, output in bit-reversed order.
template <bool Inv> inline void kernel2(double* z) {
    const Cx x0 = load(z), x1 = load(z + 2);
    store(z, add(x0, x1));
    store(z + 2, sub(x0, x1));
}

template <bool Inv> inline void kernel4(double* z) {
    const Cx x0 = load(z), x1 = load(z + 2), x2 = load(z + 4), x3 = load(z + 6);
    const Cx a0 = add(x0, x2), a1 = sub(x0, x2), b0 = add(x1, x3);
    const Cx ib1 = mul_i(sub(x1, x3));
    store(z, add(a0, b0));
    store(z + 2, sub(a0, b0));
    store(z + 4, Inv ? sub(a1, ib1) : add(a1, ib1));
    store(z + 6, Inv ? add(a1, ib1) : sub(a1, ib1));
}

template <bool Inv> inline void kernel8(double* z) {
    butterfly0<Inv>(z, 2);
    butterfly<Inv>(z, 2, 1, C4, C4, -C4, C4);
    kernel4<Inv>(z);
    kernel2<Inv>(z + 8);
    kernel2<Inv>(z + 12);
}

template <bool Inv> inline void kernel16(double* z) {
    butterfly0<Inv>(z, 4);
    butterfly<Inv>(z, 4, 1, C8, S8, S8, C8);
    butterfly<Inv>(z, 4, 2, C4, C4, -C4, C4);
    butterfly<Inv>(z, 4, 3, S8, C8, -C8, -S8);
    kernel8<Inv>(z);
    kernel4<Inv>(z + 16);
    kernel4<Inv>(z + 24);
}

template <bool Inv> void small_fft(double* z, uint32_t m) {
    switch (m) {
    case 2:
        kernel2<Inv>(z);
        break;
    case 4:
        kernel4<Inv>(z);
        break;
    case 8:
        kernel8<Inv>(z);
        break;
    case 16:
        kernel16<Inv>(z);
        break;
    default:
        break;
    }
}

// Depth-first split radix over m points; the sub-table for m starts at w + nw - m/2.
template <bool Inv> void split_radix(double* z, uint32_t m, const double* w, uint32_t nw) {
    if (m <= 16) {
        small_fft<Inv>(z, m);
        return;
    }
    split_pass<Inv>(z, m, w + nw - m / 2);
    split_radix<Inv>(z, m / 2, w, nw);
    split_radix<Inv>(z + m, m / 4, w, nw);
    split_radix<Inv>(z + 3 * m / 2, m / 4, w, nw);
}

// Natural order from bit-reversed order of m = 2^b points: index hi:lo reverses to
// rev(lo):rev(hi), with one small table of hb-bit reversals serving both halves.
constexpr uint32_t REV_TABLE_BITS = 12;

inline void swap_points(double* z, uint32_t i, uint32_t j) {
    const Cx t = load(z + 2 * i);
    store(z + 2 * i, load(z + 2 * j));
    store(z + 2 * j, t);
}

void bit_reverse(double* z, uint32_t m) {
    uint32_t b = 0;
    while ((1u << b) < m)
        ++b;
    const uint32_t lb = b / 2, hb = b - lb;
    if (hb > REV_TABLE_BITS) { // beyond 2^24 points: a reversed counter
        for (uint32_t i = 1, j = 0; i < m; ++i) {
            uint32_t bit = m >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j) swap_points(z, i, j);
        }
        return;
    }
    uint32_t rev[1u << REV_TABLE_BITS];
    rev[0] = 0;
    for (uint32_t i = 1; i < (1u << hb); ++i)
        rev[i] = (rev[i >> 1] >> 1) | ((i & 1) << (hb - 1));
    for (uint32_t lo = 0; lo < (1u << lb); ++lo) {
        const uint32_t rl = (rev[lo] >> (hb - lb)) << hb;
        for (uint32_t hi = 0; hi < (1u << hb); ++hi) {
            const uint32_t i = (hi << lb) | lo, j = rl | rev[hi];
            if (i < j) swap_points(z, i, j);
        }
    }
}

// Complex FFT of m points in natural order: forward exponent +, backward -.
template <bool Inv> void complex_fft(double* z, uint32_t m, const double* w, uint32_t nw) {
    if (m < 2) return;
    split_radix<Inv>(z, m, w, nw);
    if (m > 2) bit_reverse(z, m);
}

// Turns the complex FFT of the interleaved halves into the real spectrum (and back).
template <bool Inv> void real_split(uint32_t n, double* a, uint32_t nc, const double* c) {
    const uint32_t m = n / 2;
    const uint32_t ks = 2 * nc / m;
    uint32_t kk = 0;
    for (uint32_t j = 2; j < m; j += 2) {
        const uint32_t k = n - j;
        kk += ks;
        const double wr = 0.5 - c[nc - kk], wi = c[kk];
        const double xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
        const double yr = Inv ? wr * xr + wi * xi : wr * xr - wi * xi;
        const double yi = Inv ? wr * xi - wi * xr : wr * xi + wi * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

} // namespace

void real_fft(uint32_t n, int32_t sign, double* a, int32_t* ip, double* w) {
    uint32_t nw = static_cast<uint32_t>(ip[0]);
    if (uint64_t(n) > 4 * uint64_t(nw)) {
        nw = n / 4;
        build_twiddles(static_cast<int32_t>(nw), ip, w);
    }
    uint32_t nc = static_cast<uint32_t>(ip[1]);
    if (uint64_t(n) > 4 * uint64_t(nc)) {
        nc = n / 4;
        ip[1] = static_cast<int32_t>(nc);
        if (nc > 1) build_split_table(static_cast<int32_t>(nc), w + nw);
    }
    if (sign >= 0) {
        if (n > 4) {
            complex_fft<false>(a, n / 2, w, nw);
            real_split<false>(n, a, nc, w + nw);
        } else if (n == 4) {
            complex_fft<false>(a, 2, w, nw);
        }
        const double t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    } else {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            real_split<true>(n, a, nc, w + nw);
            complex_fft<true>(a, n / 2, w, nw);
        } else if (n == 4) {
            complex_fft<true>(a, 2, w, nw);
        }
    }
}

void RealFft::transform(int32_t sign, double* data) {
    real_fft(analysis.fft_size, sign, data, analysis.fft_ip.data(), analysis.fft_w.data());
}
