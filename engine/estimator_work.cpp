/*
 * Sizes the buffers of both estimators, passes a block to the autocorrelation one, and files the
 * live loop's result in the pitch history.
 */
#include "engine/estimator_work.h"

#include "engine/analysis_state.h"

void estimator_work_setup(EstimatorWork& work, uint32_t fft_size, int32_t lag_bins) {
    work.autocorrelation.setup(fft_size, lag_bins);
    // These sizes come from the shared state, so they must be set before this call.
    work.precise.setup(analysis.precise_sizes);
}

double estimate_block_pitch(EstimatorWork& work, const int16_t* older, uint32_t older_len,
                            const int16_t* newer) {
    return pitch_of_block(older, older_len, newer, work.autocorrelation);
}

void pitch_estimate() {
    AnalysisState& a = analysis;
    // Oldest sample first: ring[ring_pos .. n-1], then ring[0 .. ring_pos-1].
    const double f = estimate_block_pitch(a.estimator_work, a.ring.data() + a.ring_pos,
                                          a.fft_size - a.ring_pos, a.ring.data());
    // Relaxed is enough: this thread is the counter's only writer.
    const uint32_t hop = a.hop_index.load(std::memory_order_relaxed);
    a.pitch_history[hop % a.history_len] = f;
    a.hop_index.store(hop + 1, std::memory_order_release);
}
