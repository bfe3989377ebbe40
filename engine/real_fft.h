#pragma once
// In-place packed real DFT of N doubles, N a power of two. Forward (sign >= 0) has a
// plus-signed sine term; inverse (sign < 0) is unscaled, so inverse(forward(x)) = (N/2) x.
// A RealFft holds one length's work tables (the integer table ip and the double table w); the
// analysis state holds the one of fft_size, an estimator may hold its own of another length.
#include <cstdint>
#include <vector>

#include "engine/aligned_buffer.h"

struct RealFft {
    uint32_t size = 0;
    std::vector<int32_t> ip; // floor(sqrt(size)) + 3 entries; entry 0 = 0 means "not built"
    AlignedDoubles w;        // 5 size / 4 entries, the first size / 2 in use
    // The complex FFT's twiddles made from w once more, in the split form its passes multiply
    // with (fft_kernels.h), so the passes read them instead of making them: the same values.
    AlignedDoubles passes;
    // The real-split pass's twiddles made from w's cosine table in the form it multiplies with.
    AlignedDoubles split;

    // Allocates the tables for n (a power of two >= 2) and builds them by one priming transform.
    void setup(uint32_t n);
    // The transform of size doubles. After setup it only reads the tables, so threads may
    // share one RealFft.
    void run(int32_t sign, double* data) const;
    // The same transform with the passes making their twiddles from w, as without passes: the
    // same bits from a quarter of the table bytes. Quicker for a transform that starts from a
    // cold cache (one every 10 ms); run is quicker back to back.
    void run_compact(int32_t sign, double* data) const;

    // The analysis state's transform of analysis.fft_size doubles (analysis.fft).
    static void transform(int32_t sign, double* data);
};

// The same transform over explicit tables, for any power-of-two n >= 2; builds them on first use
// (entry 0 of ip smaller than n / 4). passes: a RealFft's passes for these tables, or null;
// split: a RealFft's split for this n, or null.
void real_fft(uint32_t n, int32_t sign, double* data, int32_t* ip, double* w,
              const double* passes = nullptr, const double* split = nullptr);
