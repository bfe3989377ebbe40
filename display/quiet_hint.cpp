/*
 * Decides whether sound is present but stays under the level threshold. One check walks back
 * through the last second of the level ring, the other counts present hops over a whole recording;
 * both give up at the first hop that reaches the threshold, and neither applies in automatic mode.
 */
#include "display/quiet_hint.h"

#include "engine/analysis_state.h"
#include "engine/level_gate.h"

#include <algorithm>

namespace {

// Sound is taken to be there from a quarter of the threshold on (12 dB under it).
constexpr int32_t PRESENT_DIVISOR = 4;

uint32_t hops_per_second() {
    const AnalysisState& a = analysis;
    return a.hop_size > 0 ? std::max<uint32_t>(1, uint32_t(a.sample_rate / a.hop_size)) : 1;
}

// The automatic gate follows the input down itself.
bool gate_is_automatic() {
    return analysis.threshold_mode.load(std::memory_order_relaxed) == THRESHOLD_AUTO;
}

} // namespace

bool input_too_low(int32_t newest) {
    const AnalysisState& a = analysis;
    if (gate_is_automatic()) return false;
    const uint32_t span = hops_per_second();
    // Needs a full second of hops and a history that holds it, or the modulo would revisit slots.
    if (newest < 0 || uint32_t(newest) + 1 < span || a.history_len < span) return false;
    const int32_t threshold = a.vol_threshold.load(std::memory_order_relaxed);
    int32_t loudest = 0;
    for (uint32_t k = 0; k < span; ++k) {
        const int32_t level = a.volume_history[(uint32_t(newest) - k) % a.history_len];
        if (level >= threshold) return false;
        loudest = std::max(loudest, level);
    }
    // Multiplying avoids a rounded quarter: at threshold 402, level 100 gives 400 and fails, 101
    // gives 404 and passes.
    return loudest * PRESENT_DIVISOR >= threshold && loudest > 0;
}

bool recording_too_low() {
    const AnalysisState& a = analysis;
    if (gate_is_automatic()) return false;
    const uint32_t hops = std::min(a.hop_index.load(std::memory_order_acquire), a.history_len);
    const int32_t threshold = a.vol_threshold.load(std::memory_order_relaxed);
    uint32_t present = 0;
    for (uint32_t h = 0; h < hops; ++h) {
        const int32_t level = a.volume_history[h];
        if (level >= threshold) return false;
        present += level > 0 && level * PRESENT_DIVISOR >= threshold;
    }
    // The present hops need not be consecutive.
    return present >= hops_per_second();
}
