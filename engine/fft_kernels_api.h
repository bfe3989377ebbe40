#pragma once
// The complex FFT and the real-split pass of RealFft, built twice: for the x86-64 baseline
// (SSE2, or plain C++ elsewhere) and for AVX2 with FMA, picked once at run time.
#include <cstddef> // size_t, used by the kernel bodies
#include <cstdint>

#define SORVANA_FFT_KERNEL_API                                                                     \
    /* Complex FFT of m points in natural order; forward exponent +, inverse -. The sub-table */   \
    /* for a block of b points starts at w + nw - b/2; d: the split twiddles made from w by  */    \
    /* make_pass_twiddles for the same nw, or null. */                                             \
    void complex_fft(bool inverse, double* z, uint32_t m, const double* w, uint32_t nw,            \
                     const double* d);                                                             \
    /* Real-split pass over n doubles with the cosine table c of nc entries. */                    \
    void real_split(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c);            \
    /* The same for n >= 16 and nc = n/4 with t, the split table made from c for n. */             \
    void real_split_table(bool inverse, uint32_t n, double* a, uint32_t nc, const double* c,       \
                          const double* t);

namespace fft_baseline {
SORVANA_FFT_KERNEL_API
}
namespace fft_avx2 {
SORVANA_FFT_KERNEL_API
// True when the kernels were built and the processor runs AVX2 and FMA.
bool available();
} // namespace fft_avx2

#undef SORVANA_FFT_KERNEL_API
