#include "engine/level_gate.h"

#include <algorithm>
#include <cmath>

namespace {
// The floor rises at most 2 dB a second (a long note keeps its floor), 20 in the first second,
// so that an input that starts with sound is not gated by a floor learnt from it.
constexpr double FLOOR_RISE_DB_PER_HOP = 0.02;
constexpr double FAST_RISE_DB_PER_HOP = 0.2;
constexpr uint32_t FAST_RISE_HOPS = 100;
// A hop at OPEN_DB over the floor opens the gate; it closes again once the level, smoothed over
// about ten hops, has stayed under CLOSE_DB over the floor for CLOSE_HOPS hops in a row (a rest),
// so that a note in steady noise, whose hops come near the noise's own level, is left to the
// pitch method's voicing rather than cut hop by hop.
constexpr double OPEN_DB = 6.0;
constexpr double CLOSE_DB = 3.0;
constexpr double SMOOTHING = 0.9;
constexpr uint32_t CLOSE_HOPS = 50;
} // namespace

int32_t threshold_mode_from_stored(int64_t stored) {
    return stored == THRESHOLD_AUTO ? THRESHOLD_AUTO : THRESHOLD_FIXED;
}

int32_t level_gate_step(LevelGate& g, uint16_t level, int32_t fixed) {
    const double db = 20.0 * std::log10(std::max<double>(level, 1.0));
    if (g.hops == 0) { // nothing known yet: the floor starts at the least the gate allows
        g.floor_db = 20.0 * std::log10(double(AUTO_THRESHOLD_MIN));
        g.smooth_db = db;
    }
    const double rise = g.hops < FAST_RISE_HOPS ? FAST_RISE_DB_PER_HOP : FLOOR_RISE_DB_PER_HOP;
    g.floor_db = std::min(db, g.floor_db + rise);
    g.smooth_db = SMOOTHING * g.smooth_db + (1 - SMOOTHING) * db;
    if (g.hops < FAST_RISE_HOPS) ++g.hops;
    const auto at = [&](double over_db) {
        const double gate = std::pow(10.0, (g.floor_db + over_db) / 20.0);
        const auto rounded = static_cast<int32_t>(std::lround(std::min(gate, 65536.0)));
        return std::min(fixed, std::max(AUTO_THRESHOLD_MIN, rounded));
    };
    const int32_t opening = at(OPEN_DB);
    if (level >= opening) {
        g.open = true;
        g.quiet_hops = 0;
    } else if (g.smooth_db >= g.floor_db + CLOSE_DB) {
        g.quiet_hops = 0;
    } else if (g.open && ++g.quiet_hops >= CLOSE_HOPS) {
        g.open = false;
    }
    // While open, every hop down to the least the gate allows passes.
    return g.open ? std::min(fixed, AUTO_THRESHOLD_MIN) : opening;
}
