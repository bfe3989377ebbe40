// Method: the split-radix FFT, decimation in frequency (P. Duhamel, H. Hollmann, "Split radix
// FFT algorithm", Electronics Letters 20(1), 1984), of N/2 complex points, and the standard
// real-split pass that makes it the DFT of N reals.
//
// Packed real DFT of N doubles: a complex FFT of N/2 points over the interleaved data and a
// real-split pass (fft_kernels.h). This file builds the work tables on first use: fft_ip holds
// the sizes nw and nc and the bit-reversal block offsets, fft_w the complex twiddles (a top
// table and one sub-table per halved block size) followed by the real-split cosine table.
#include "engine/real_fft.h"

#include "engine/analysis_state.h"

#include "engine/fft_kernels_api.h"

#include <cmath>
#include <cstring>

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

// The AVX2 kernels where the processor has them, the baseline ones otherwise; both give the
// same transform up to the last bits of rounding.
bool use_avx2() {
    static const bool avx2 = fft_avx2::available();
    return avx2;
}

void complex_fft(bool inverse, double* z, uint32_t m, const double* w, uint32_t nw,
                 const double* d) {
    if (use_avx2())
        fft_avx2::complex_fft(inverse, z, m, w, nw, d);
    else
        fft_baseline::complex_fft(inverse, z, m, w, nw, d);
}

// The split twiddles of every split-radix pass, made from the complex table exactly as the
// passes make them (the same sums and products): for a block of m points (32 <= m <= 2 nw) at
// d + 8 nw - 4 m, per step j = 4, 8, ... < m/4 of the pass, 32 doubles at 8 (j - 4): the real
// parts of w^k for the points k = j/2 - 1 and j/2, each twice, then their imaginary parts, then
// the same of w^3k; then the same four for the mirrored points q - j/2 and q - j/2 + 1 (cos and
// sin trading places, the cubes negated, the two points in swapped order). After the steps, at
// 2 m - 32: the same 16 doubles for the points q/2 - 1 and q/2, then cos, sin of w^k and of w^3k
// for the point q/2 + 1.
void make_pass_twiddles(uint32_t nw, const double* w, double* d) {
    for (uint32_t m = 32; m <= 2 * nw; m *= 2) {
        const double* t = w + nw - m / 2;
        const double e[4] = {t[2], t[2], t[3], t[3]};
        double* block = d + 8 * nw - 4 * m;
        double prev[4] = {1.0, 0.0, 1.0, 0.0};
        const auto put = [](double* s, const double(&parts)[4][2]) {
            for (int p = 0; p < 4; ++p) {
                s[4 * p] = s[4 * p + 1] = parts[p][0];
                s[4 * p + 2] = s[4 * p + 3] = parts[p][1];
            }
        };
        for (uint32_t j = 4; j < m / 4; j += 4) {
            const double* cur = t + j;
            double mid[4];
            for (int i = 0; i < 4; ++i)
                mid[i] = (prev[i] + cur[i]) * e[i];
            double* s = block + 8 * (j - 4);
            // parts[p] = {value at point j/2 - 1, value at point j/2}
            const double parts[4][2] = {
                {mid[0], cur[0]}, {mid[1], cur[1]}, {mid[2], cur[2]}, {-mid[3], -cur[3]}};
            const double mirrored[4][2] = {{parts[1][1], parts[1][0]},
                                           {parts[0][1], parts[0][0]},
                                           {-parts[3][1], -parts[3][0]},
                                           {-parts[2][1], -parts[2][0]}};
            put(s, parts);
            put(s + 16, mirrored);
            for (int i = 0; i < 4; ++i)
                prev[i] = cur[i];
        }
        // The entry at x = pi/4 is implicit: cos = sin = c4, cos 3x = -c4, -sin 3x = -c4.
        const double c4 = t[1];
        const double top[4] = {c4, c4, -c4, -c4};
        double last[4];
        for (int i = 0; i < 4; ++i)
            last[i] = (prev[i] + top[i]) * e[i];
        double* s = block + 2 * m - 32;
        const double parts[4][2] = {{last[0], c4}, {last[1], c4}, {last[2], -c4}, {-last[3], c4}};
        put(s, parts);
        s[16] = last[1];
        s[17] = last[0];
        s[18] = last[3];
        s[19] = -last[2];
    }
}

void real_split(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c) {
    if (use_avx2())
        fft_avx2::real_split(inverse, n, a, nc, c);
    else
        fft_baseline::real_split(inverse, n, a, nc, c);
}

// The real-split pass's twiddles for n = 4 nc in the form its two-point steps multiply with:
// per step j = 2, 6, 10, ... (j + 2 < n/2), wr = 0.5 - c[nc - j/2] and wi = c[j/2] of the
// points j and j + 2, then one unused double. The same values the pass makes from c.
void make_split_twiddles(uint32_t n, uint32_t nc, const double* c, AlignedDoubles& t) {
    t.clear();
    for (uint32_t j = 2; j + 2 < n / 2; j += 4)
        for (uint32_t p = j / 2; p < j / 2 + 2; ++p) {
            t.push_back(0.5 - c[nc - p]);
            t.push_back(c[p]);
        }
    t.push_back(0.0);
}

void real_split_with_table(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c,
                           const double* t) {
    if (use_avx2())
        fft_avx2::real_split_table(inverse, n, a, nc, c, t);
    else
        fft_baseline::real_split_table(inverse, n, a, nc, c, t);
}

// The real-split pass, with its split table where there is one for this n.
void split_half(bool inverse, double* a, uint32_t n, uint32_t nc, const double* c,
                const double* split) {
    if (split && n >= 16 && 4 * uint64_t(nc) == n)
        real_split_with_table(inverse, n, a, nc, c, split);
    else
        real_split(inverse, n, a, nc, c);
}

} // namespace

void real_fft(uint32_t n, int32_t sign, double* a, int32_t* ip, double* w, const double* passes,
              const double* split) {
    uint32_t nw = static_cast<uint32_t>(ip[0]);
    if (uint64_t(n) > 4 * uint64_t(nw)) {
        nw = n / 4;
        build_twiddles(static_cast<int32_t>(nw), ip, w);
        passes = split = nullptr; // made for the tables before
    }
    uint32_t nc = static_cast<uint32_t>(ip[1]);
    if (uint64_t(n) > 4 * uint64_t(nc)) {
        nc = n / 4;
        ip[1] = static_cast<int32_t>(nc);
        if (nc > 1) build_split_table(static_cast<int32_t>(nc), w + nw);
    }
    if (sign >= 0) {
        if (n > 4) {
            complex_fft(false, a, n / 2, w, nw, passes);
            split_half(false, a, n, nc, w + nw, split);
        } else if (n == 4) {
            complex_fft(false, a, 2, w, nw, nullptr);
        }
        const double t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    } else {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            split_half(true, a, n, nc, w + nw, split);
            complex_fft(true, a, n / 2, w, nw, passes);
        } else if (n == 4) {
            complex_fft(true, a, 2, w, nw, nullptr);
        }
    }
}

void RealFft::setup(uint32_t n) {
    size = n;
    ip.assign(static_cast<uint32_t>(std::sqrt(static_cast<double>(n))) + 3, 0);
    w.assign(n * 5 / 4, 0.0);
    AlignedDoubles scratch(n, 0.0);
    real_fft(n, 1, scratch.data(), ip.data(), w.data()); // builds the tables; values discarded
    const uint32_t nw = static_cast<uint32_t>(ip[0]);
    passes.assign(nw >= 16 ? 8 * nw : 0, 0.0);
    if (!passes.empty()) make_pass_twiddles(nw, w.data(), passes.data());
    split.clear();
    if (n >= 16) make_split_twiddles(n, static_cast<uint32_t>(ip[1]), w.data() + nw, split);
}

void RealFft::run(int32_t sign, double* data) const {
    // Built at set-up, the tables are only read here (real_fft writes them only for a larger n).
    real_fft(size, sign, data, const_cast<int32_t*>(ip.data()), const_cast<double*>(w.data()),
             passes.empty() ? nullptr : passes.data(), split.empty() ? nullptr : split.data());
}

void RealFft::run_compact(int32_t sign, double* data) const {
    real_fft(size, sign, data, const_cast<int32_t*>(ip.data()), const_cast<double*>(w.data()),
             nullptr, split.empty() ? nullptr : split.data());
}

void RealFft::transform(int32_t sign, double* data) {
    analysis.fft.run(sign, data);
}
