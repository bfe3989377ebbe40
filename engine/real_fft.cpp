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
// d + 4 nw - 2 m, per step j = 4, 8, ... < m/4 of the pass, 16 doubles at 4 (j - 4): the real
// parts of w^k for the points k = j/2 - 1 and j/2, each twice, then their imaginary parts, then
// the same of w^3k.
void make_pass_twiddles(uint32_t nw, const double* w, double* d) {
    for (uint32_t m = 32; m <= 2 * nw; m *= 2) {
        const double* t = w + nw - m / 2;
        const double e[4] = {t[2], t[2], t[3], t[3]};
        double prev[4] = {1.0, 0.0, 1.0, 0.0};
        for (uint32_t j = 4; j < m / 4; j += 4) {
            const double* cur = t + j;
            double mid[4];
            for (int i = 0; i < 4; ++i)
                mid[i] = (prev[i] + cur[i]) * e[i];
            double* s = d + 4 * nw - 2 * m + 4 * (j - 4);
            const double parts[4][2] = {
                {mid[0], cur[0]}, {mid[1], cur[1]}, {mid[2], cur[2]}, {-mid[3], -cur[3]}};
            for (int p = 0; p < 4; ++p) {
                s[4 * p] = s[4 * p + 1] = parts[p][0];
                s[4 * p + 2] = s[4 * p + 3] = parts[p][1];
            }
            for (int i = 0; i < 4; ++i)
                prev[i] = cur[i];
        }
    }
}

void real_split(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c) {
    if (use_avx2())
        fft_avx2::real_split(inverse, n, a, nc, c);
    else
        fft_baseline::real_split(inverse, n, a, nc, c);
}

} // namespace

void real_fft(uint32_t n, int32_t sign, double* a, int32_t* ip, double* w, const double* passes) {
    uint32_t nw = static_cast<uint32_t>(ip[0]);
    if (uint64_t(n) > 4 * uint64_t(nw)) {
        nw = n / 4;
        build_twiddles(static_cast<int32_t>(nw), ip, w);
        passes = nullptr; // made for the tables before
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
            real_split(false, n, a, nc, w + nw);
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
            real_split(true, n, a, nc, w + nw);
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
    passes.assign(nw >= 16 ? 4 * nw : 0, 0.0);
    if (!passes.empty()) make_pass_twiddles(nw, w.data(), passes.data());
}

void RealFft::run(int32_t sign, double* data) const {
    // Built at set-up, the tables are only read here (real_fft writes them only for a larger n).
    real_fft(size, sign, data, const_cast<int32_t*>(ip.data()), const_cast<double*>(w.data()),
             passes.empty() ? nullptr : passes.data());
}

void RealFft::transform(int32_t sign, double* data) {
    analysis.fft.run(sign, data);
}
