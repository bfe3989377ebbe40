#pragma once
// In-place packed real DFT of analysis.fft_size doubles with the work tables analysis.fft_ip and
// analysis.fft_w (built on first use). Forward (sign >= 0) has a plus-signed sine term; inverse
// (sign < 0) is unscaled, so inverse(forward(x)) = (N/2) x.
#include <cstdint>

struct RealFft {
    static void transform(int32_t sign, double* data);
};

// The same transform over explicit tables, for any power-of-two n >= 2.
void real_fft(uint32_t n, int32_t sign, double* data, int32_t* ip, double* w);
