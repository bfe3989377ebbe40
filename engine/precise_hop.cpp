/*
 * Links the precise method to the shared analysis state. A frame is computed from the newest ring
 * samples, then handed to the tracker, whose answer is written back to an earlier hop. The hop's
 * volume must be in volume_history before precise_store_hop runs.
 */
#include "engine/precise_hop.h"

#include "engine/analysis_state.h"
#include "engine/estimator_work.h"
#include "engine/pitch_method.h"

#include <limits>

uint32_t pitch_latency_hops(int32_t method) {
    return method == PITCH_METHOD_PRECISE ? PRECISE_LATENCY_HOPS : 0;
}

void precise_observe_ring(PreciseWork& work, PreciseFrame& out) {
    const AnalysisState& a = analysis;
    const uint32_t size = a.fft_size, input = a.precise_sizes.input;
    // Adding size first keeps the unsigned subtraction from wrapping. With size 8192, input 2048
    // and ring_pos 1000, start is 7144: 1048 samples run to the ring's end, the other 1000
    // continue from its beginning.
    const uint32_t start = (a.ring_pos + size - input) % size;
    const uint32_t older_len = start + input <= size ? input : size - start;
    precise_observe(a.precise_sizes, work, a.ring.data() + start, older_len, a.ring.data(), out);
}

void precise_store_hop(uint32_t hop, const PreciseFrame& frame, int32_t threshold) {
    AnalysisState& a = analysis;
    const uint32_t len = a.history_len;
    const bool quiet = static_cast<int32_t>(a.volume_history[hop % len]) < threshold;
    a.pitch_history[hop % len] = quiet ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    double hz;
    // The tracker is called first so that it also receives the earliest hops, whose described hop
    // would lie before hop 0.
    if (!precise_track(a.precise_tracker, frame, hz) || hop < PRECISE_LATENCY_HOPS) return;
    const uint32_t described = (hop - PRECISE_LATENCY_HOPS) % len;
    // The automatic gate's threshold moves from hop to hop: the described hop keeps the verdict
    // of its own (0.0 below it, else pending).
    const bool gated = a.threshold_mode.load(std::memory_order_relaxed) == THRESHOLD_AUTO
                           ? a.pitch_history[described] == 0.0
                           : static_cast<int32_t>(a.volume_history[described]) < threshold;
    a.pitch_history[described] = gated ? 0.0 : hz;
}

void precise_restart() {
    analysis.precise_tracker.reset();
}
