#pragma once
// Fundamental-frequency estimate of the newest fft_size samples of the ring by autocorrelation
// (windowed FFT, power spectrum, inverse FFT) and a histogram of distances between strong peaks.
#include <cstdint>

#include <vector>

#include "engine/aligned_buffer.h"

// The estimator's work buffers: the analysis state holds one set, each offline worker its own.
struct PitchWork {
    double* window;    // fft_size doubles: the windowed block, then its spectrum
    double* spectrum;  // fft_size doubles: the power spectrum, then the autocorrelation
    int32_t* lag_hist; // lag_hist_size + 1 votes
};

// The periodic Hann weights 0.5 - 0.5 cos(i 2 pi / n), computed once per set-up.
void make_hann_window(uint32_t n, AlignedDoubles& weights);
// Writes pitch_history[hop_index mod history_len] and increments hop_index.
void pitch_estimate();
// Pitch in Hz (NaN when no lag) of the fft_size samples older[0 .. older_len-1] followed by
// newer[0 .. fft_size-older_len-1], with the state's sizes, window and FFT tables, which it only
// reads; so threads with their own work buffers may run it at once.
double pitch_of_block(const int16_t* older, uint32_t older_len, const int16_t* newer,
                      const PitchWork& work);
// Lag in samples from spectrum_buf[0 .. count-1], or NaN when no distance got a vote.
double estimate_lag(uint32_t count);
// The same vote over r[0 .. count-1] with the histogram hist of bins + 1 entries.
double estimate_lag(const double* r, int32_t* hist, int32_t bins, uint32_t count);
