// The precise method on synthetic cases of what goes wrong on real recordings (44100 Hz,
// threshold 0): the quiet decay of a struck note followed 40 dB down, a voice glide through a
// telephone band (no fundamental left), and a fricative's noise burst with one strong resonance
// between two vowels.
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr double RATE = 44100.0;

// Pitch history of s(k), k < seconds x RATE, through the live loop with the precise method.
std::vector<double> precise_pitch_of(const std::function<double(uint32_t)>& s, double seconds) {
    analysis_reset(int32_t(RATE));
    analysis.vol_threshold = 0;
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    precise_restart();
    HopRange range;
    for (uint32_t k = 0; k < uint32_t(seconds * RATE); ++k)
        analysis_push_sample(range, static_cast<int16_t>(std::lround(s(k))), true);
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    const uint32_t decided = analysis.hop_index - pitch_latency_hops(PITCH_METHOD_PRECISE);
    return {analysis.pitch_history.begin(), analysis.pitch_history.begin() + decided};
}

double cents(double hz, double truth) {
    return hz > 0 ? 1200 * std::log2(hz / truth) : INFINITY;
}

// The middle of hop j, the instant its value describes.
double instant(uint32_t j) {
    return (j + 0.5) * 0.01;
}

// Partials of a struck note: fundamental, weaker upper partials.
double struck(double hz, double t) {
    const double w = 2 * M_PI * hz * t;
    return std::sin(w) + 0.35 * std::sin(2 * w) + 0.15 * std::sin(3 * w);
}

TEST(PreciseFailureTypes, DecayingNoteIsFollowedFortyDecibelsDown) {
    // 220 Hz struck at 0.2 s, falling 40 dB in its first second (a bar or a plucked string).
    const auto p = precise_pitch_of(
        [](uint32_t k) {
            const double t = k / RATE;
            if (t < 0.2) return 0.0;
            return 14000 * std::pow(10.0, -2 * (t - 0.2)) * struck(220.0, t);
        },
        1.4);
    uint32_t scored = 0, right = 0;
    for (uint32_t j = 0; j < p.size(); ++j) {
        if (instant(j) < 0.25 || instant(j) > 1.2) continue; // to 40 dB under the attack
        ++scored;
        right += std::fabs(cents(p[j], 220.0)) < 50;
    }
    EXPECT_GE(right, scored * 95 / 100) << right << " of " << scored;
}

// Second-order band-pass (RBJ), run sample by sample.
struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad band(double hz, double q) {
        const double w = 2 * M_PI * hz / RATE, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0};
    }
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

TEST(PreciseFailureTypes, TelephoneBandGlideHasNoDropOutsOrOctaveJumps) {
    // A voice gliding 140 -> 280 Hz and back (1 s each way), many harmonics, through 300-3400 Hz
    // (four band-pass sections), so the fundamental is gone for most of it.
    const auto hz_at = [](double t) { return 140.0 * std::pow(2.0, 1 - std::fabs(t - 1.2)); };
    double phase = 0;
    Biquad band[4] = {Biquad::band(1000, 0.35), Biquad::band(1000, 0.35), Biquad::band(1000, 0.35),
                      Biquad::band(1000, 0.35)};
    const auto p = precise_pitch_of(
        [&](uint32_t k) {
            const double t = k / RATE;
            if (t < 0.2 || t > 2.2) return 0.0;
            phase += 2 * M_PI * hz_at(t) / RATE;
            double v = 0;
            for (int h = 1; h * hz_at(t) < 5000; ++h)
                v += std::sin(h * phase) / std::sqrt(double(h));
            for (Biquad& b : band)
                v = b.run(v);
            return 9000 * v;
        },
        2.4);
    uint32_t scored = 0, right = 0, octave = 0;
    for (uint32_t j = 0; j < p.size(); ++j) {
        const double t = instant(j);
        if (t < 0.25 || t > 2.15) continue;
        ++scored;
        const double c = cents(p[j], hz_at(t));
        right += std::fabs(c) < 50;
        octave += std::isfinite(c) && std::fabs(std::fabs(c) - 1200) < 100;
    }
    EXPECT_GE(right, scored * 97 / 100) << right << " of " << scored;
    EXPECT_EQ(octave, 0u);
}

TEST(PreciseFailureTypes, FricativeBurstBetweenVowelsIsUnvoiced) {
    // Vowel at 180 Hz, 80 ms of noise with one resonance at 1.6 kHz (Q 6), vowel again.
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    Biquad resonance = Biquad::band(1600, 6);
    const auto p = precise_pitch_of(
        [&](uint32_t k) {
            const double t = k / RATE;
            const double hiss = resonance.run(noise(gen));
            if (t >= 0.6 && t < 0.68) return 40000 * hiss;
            if (t < 0.2 || t > 1.1) return 0.0;
            return 8000 * struck(180.0, t);
        },
        1.2);
    uint32_t voiced_in_burst = 0, vowel_right = 0, vowel = 0;
    for (uint32_t j = 0; j < p.size(); ++j) {
        const double t = instant(j);
        if (t > 0.615 && t < 0.665) voiced_in_burst += p[j] > 0;
        if ((t > 0.3 && t < 0.55) || (t > 0.75 && t < 1.05)) {
            ++vowel;
            vowel_right += std::fabs(cents(p[j], 180.0)) < 50;
        }
    }
    EXPECT_EQ(voiced_in_burst, 0u);
    EXPECT_EQ(vowel_right, vowel);
}

} // namespace
