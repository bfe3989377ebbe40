// The automatic level gate: one melody over a faint hiss, at a normal level and 30 dB quieter,
// gets the same voicing through the precise method as with no threshold at all, where the fixed
// default threshold leaves the quiet copy without a pitch; the gate sits between the hiss and the
// notes, and never above the fixed threshold when the input is loud.
#include "engine/analysis_state.h"
#include "engine/level_gate.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Notes and rests (5-ms ramps) at peak amplitude `peak`, over white noise of sigma 4 (-78 dBFS).
double melody(uint32_t k, double peak, std::mt19937& gen) {
    std::normal_distribution<double> hiss(0.0, 4.0);
    const double t = k / 44100.0;
    const double notes[][3] = {
        {0.3, 0.7, 220.0}, {0.7, 1.0, 261.6}, {1.3, 1.8, 329.6}, {2.9, 3.4, 196.0}};
    double v = hiss(gen);
    for (const auto& n : notes) {
        if (t < n[0] || t >= n[1]) continue;
        const double ramp = std::min({1.0, (t - n[0]) / 0.005, (n[1] - t) / 0.005});
        const double w = 2 * M_PI * n[2] * t;
        v += peak * ramp * (0.6 * std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
    }
    return v;
}

struct GateRun {
    std::vector<double> pitch;
    std::vector<int32_t> gate; // the threshold each hop met
};

GateRun run_melody(double peak, int32_t mode, int32_t threshold) {
    analysis_reset(44100);
    analysis.vol_threshold = threshold;
    analysis.threshold_mode = mode;
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    precise_restart();
    std::mt19937 gen(3);
    HopRange range;
    GateRun r;
    for (uint32_t k = 0; k < 3.7 * 44100; ++k) {
        analysis_push_sample(range, static_cast<int16_t>(std::lround(melody(k, peak, gen))), true);
        if (analysis.hop_fill == 0) r.gate.push_back(analysis.hop_threshold.load());
    }
    r.pitch.assign(analysis.pitch_history.begin(),
                   analysis.pitch_history.begin() + analysis.hop_index);
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    analysis.threshold_mode = THRESHOLD_FIXED;
    return r;
}

uint32_t voiced(const std::vector<double>& p) {
    uint32_t n = 0;
    for (double f : p)
        n += f > 0;
    return n;
}

TEST(LevelGate, QuietAndLoudCopiesOfAMelodyKeepTheVoicingOfNoThreshold) {
    for (double peak : {16000.0, 16000.0 / 31.62}) {
        SCOPED_TRACE("peak " + std::to_string(peak));
        const GateRun open = run_melody(peak, THRESHOLD_FIXED, 0);
        const GateRun gated = run_melody(peak, THRESHOLD_AUTO, DEFAULT_VOL_THRESHOLD);
        ASSERT_EQ(open.pitch.size(), gated.pitch.size());
        EXPECT_GT(voiced(open.pitch), 160u);
        uint32_t differ = 0;
        for (size_t j = 0; j < open.pitch.size(); ++j)
            differ += (open.pitch[j] > 0) != (gated.pitch[j] > 0);
        EXPECT_LE(differ, 2u);
        // In the long rest after the first phrase the gate sits above the hiss (peak-to-peak
        // about 25) and well under the notes.
        const int32_t rest_gate = gated.gate[285];
        EXPECT_GT(rest_gate, 25);
        EXPECT_LT(rest_gate, peak / 4);
        for (int32_t g : gated.gate)
            EXPECT_LE(g, DEFAULT_VOL_THRESHOLD);
    }
    // The fixed default threshold gates the quiet copy away entirely.
    EXPECT_EQ(voiced(run_melody(16000.0 / 31.62, THRESHOLD_FIXED, DEFAULT_VOL_THRESHOLD).pitch),
              0u);
}

TEST(LevelGate, NeverAboveTheFixedThresholdAndClosedAgainAfterARest) {
    LevelGate gate;
    // A loud steady input: its floor is high, but the threshold stays the fixed one.
    for (int k = 0; k < 300; ++k)
        EXPECT_LE(level_gate_step(gate, 40000, 7000), 7000);
    // A quiet input from the start: the gate, open at first, learns its floor and closes; a note
    // opens it, half a second of rest closes it, and it sits 6 dB over the floor again.
    gate.reset();
    int32_t threshold = 0;
    for (int k = 0; k < 150; ++k)
        threshold = level_gate_step(gate, 100, 7000);
    EXPECT_EQ(threshold, 200);
    EXPECT_EQ(level_gate_step(gate, 1000, 7000), AUTO_THRESHOLD_MIN);
    for (int k = 0; k < 49; ++k)
        EXPECT_EQ(level_gate_step(gate, 100, 7000), AUTO_THRESHOLD_MIN) << k;
    EXPECT_EQ(level_gate_step(gate, 100, 7000), 200);
    EXPECT_EQ(threshold_mode_from_stored(1), THRESHOLD_AUTO);
    EXPECT_EQ(threshold_mode_from_stored(2), THRESHOLD_FIXED);
}

} // namespace
