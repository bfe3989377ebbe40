#pragma once
// The automatic level gate: a running estimate of the input's noise floor plus a margin, so
// that a voice at a normal level gets a pitch whatever the gain, never above the fixed
// threshold (a loud input is gated as in fixed mode).
#include <cstdint>

// How the threshold a hop's level must reach is chosen (the stored value threshold_mode).
constexpr int32_t THRESHOLD_FIXED = 0; // the threshold as set
constexpr int32_t THRESHOLD_AUTO = 1;  // the automatic gate, at most the threshold as set

// A stored threshold_mode: 1 is automatic, anything else fixed.
int32_t threshold_mode_from_stored(int64_t stored);

struct LevelGate {
    double floor_db = 0;     // noise-floor estimate, dB of the peak-to-peak level
    double smooth_db = 0;    // the level in dB, smoothed
    uint32_t hops = 0;       // hops taken since the reset, counted to 100
    bool open = false;       // a hop reached the opening level and no rest has followed
    uint32_t quiet_hops = 0; // hops in a row near the floor while open
    void reset() {
        hops = quiet_hops = 0;
        open = false;
    }
};

// Takes the next hop's peak-to-peak level and returns the threshold that hop meets: the floor
// estimate (from AUTO_THRESHOLD_MIN, the lowest level, followed down at once and up at most
// 20 dB in the first second, 2 dB a second after) plus 6 dB
// within [AUTO_THRESHOLD_MIN, fixed]; once a hop reached that, AUTO_THRESHOLD_MIN (or fixed,
// if lower) until a rest of 0.5 s near the floor.
int32_t level_gate_step(LevelGate& gate, uint16_t level, int32_t fixed);

// Below this the automatic gate never opens: digital near-silence (-72 dB of full scale).
constexpr int32_t AUTO_THRESHOLD_MIN = 16;
