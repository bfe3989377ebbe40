// PLACEHOLDER: a plain radix-2 transform meeting the packed definitions; the table-driven
// split-radix transform replaces it.
#include "engine/real_fft.h"

#include "engine/analysis_state.h"

#include <cmath>
#include <complex>
#include <vector>

namespace {
void fft(std::vector<std::complex<double>>& z, int sign) {
    const size_t n = z.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(z[i], z[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = sign * 2 * M_PI / static_cast<double>(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, ang * static_cast<double>(k));
                const auto u = z[i + k], v = z[i + k + len / 2] * w;
                z[i + k] = u + v;
                z[i + k + len / 2] = u - v;
            }
    }
}
} // namespace

void real_fft(uint32_t n, int32_t sign, double* a, int32_t* ip, double*) {
    ip[0] = static_cast<int32_t>(n / 4);
    ip[1] = static_cast<int32_t>(n / 4);
    std::vector<std::complex<double>> z(n);
    if (sign >= 0) {
        for (uint32_t j = 0; j < n; ++j) z[j] = a[j];
        fft(z, +1);
        a[0] = z[0].real();
        a[1] = z[n / 2].real();
        for (uint32_t k = 1; k < n / 2; ++k) {
            a[2 * k] = z[k].real();
            a[2 * k + 1] = z[k].imag();
        }
    } else {
        z[0] = a[0];
        z[n / 2] = a[1];
        for (uint32_t k = 1; k < n / 2; ++k) {
            z[k] = {a[2 * k], a[2 * k + 1]};
            z[n - k] = std::conj(z[k]);
        }
        fft(z, -1);
        for (uint32_t j = 0; j < n; ++j) a[j] = z[j].real() / 2;
    }
}

void RealFft::transform(int32_t sign, double* data) {
    real_fft(analysis.fft_size, sign, data, analysis.fft_ip.data(), analysis.fft_w.data());
}
