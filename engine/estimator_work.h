#pragma once
// The one dispatch over the pitch estimators. Every thread that estimates owns an
// EstimatorWork: the analysis state holds the live loop's, each offline worker makes its own.
// Read-only data shared by all of them (window weights, FFT tables) stay in the analysis state.
// Another estimator is one more file: its work object as a field here, its set-up in
// estimator_work_setup and its call in estimate_block_pitch.
#include <cstdint>

#include "engine/pitch_estimator.h"
#include "engine/precise_pitch.h"

struct EstimatorWork {
    PitchWork autocorrelation; // the default estimator (pitch_estimator.h)
    PreciseWork precise;       // the precise method's observations (precise_pitch.h)
};

// Allocates every estimator's buffers for blocks of fft_size samples and lag_bins lag bins,
// the precise method's for the analysis state's precise_sizes.
// Throws std::bad_alloc when memory runs out.
void estimator_work_setup(EstimatorWork& work, uint32_t fft_size, int32_t lag_bins);

// Pitch in Hz (0 is never returned here; NaN when no period was found) of the fft_size samples
// older[0 .. older_len-1] followed by newer[0 .. fft_size-older_len-1]. Only reads the analysis
// state, so threads with their own work may run it at once.
double estimate_block_pitch(EstimatorWork& work, const int16_t* older, uint32_t older_len,
                            const int16_t* newer);

// The live loop's estimate of the hop that just ended, over the newest fft_size ring samples:
// writes pitch_history[hop_index mod history_len] and increments hop_index.
void pitch_estimate();
