#pragma once
// Fundamental-frequency estimate of the newest fft_size samples of the ring by autocorrelation
// (windowed FFT, power spectrum, inverse FFT) and a histogram of distances between strong peaks.
#include <cstdint>

#include <vector>

// The periodic Hann weights 0.5 - 0.5 cos(i 2 pi / n), computed once per set-up.
void make_hann_window(uint32_t n, std::vector<double>& weights);
// Writes pitch_history[hop_index mod history_len] and increments hop_index.
void pitch_estimate();
// Lag in samples from spectrum_buf[0 .. count-1], or NaN when no distance got a vote.
double estimate_lag(uint32_t count);
