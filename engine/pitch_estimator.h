#pragma once
// The default pitch estimator: the fundamental frequency of a block of fft_size samples by
// autocorrelation (windowed FFT, power spectrum, inverse FFT) and a histogram of distances
// between strong peaks.
#include <cstdint>

#include <vector>

#include "engine/aligned_buffer.h"

// The estimator's work buffers, one set per thread that estimates (estimator_work.h).
struct PitchWork {
    AlignedDoubles window;         // fft_size doubles: the windowed block, then its spectrum
    AlignedDoubles spectrum;       // fft_size doubles: the power spectrum, then the autocorrelation
    std::vector<int32_t> lag_hist; // lag_hist_size + 1 votes
    // Whether the transforms read the FFT's pass twiddle table (quicker for blocks back to back)
    // or make the twiddles from its plain table (quicker for the live loop's one block every
    // 10 ms, which finds its tables out of cache). The same results either way.
    bool pass_tables = true;

    // Allocates the buffers for blocks of n samples and bins lag bins, zeroed.
    void setup(uint32_t n, int32_t bins);
};

// The periodic Hann weights 0.5 - 0.5 cos(i 2 pi / n), computed once per set-up.
void make_hann_window(uint32_t n, AlignedDoubles& weights);
// Pitch in Hz (NaN when no lag) of the fft_size samples older[0 .. older_len-1] followed by
// newer[0 .. fft_size-older_len-1], with the state's sizes, window and FFT tables, which it only
// reads; so threads with their own work buffers may run it at once.
double pitch_of_block(const int16_t* older, uint32_t older_len, const int16_t* newer,
                      PitchWork& work);
// Lag in samples from the analysis state's spectrum buffer [0 .. count-1], or NaN when no
// distance got a vote.
double estimate_lag(uint32_t count);
// The same vote over r[0 .. count-1] with the histogram hist of bins + 1 entries.
double estimate_lag(const double* r, int32_t* hist, int32_t bins, uint32_t count);
// The window, the spectrum fold and the lag vote's comparisons run four lanes wide where the
// processor has AVX2, with the same bits as the two-lane loops; a test turns them off to
// compare. Not to be switched while estimates run.
bool pitch_wide_loops_available();
void pitch_use_wide_loops(bool on);
