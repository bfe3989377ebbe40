// The held-note smoother: a steady note's mean, a vibrato's centre, a new note at once.
#include "engine/pitch_smoother.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PitchSmoother, SteadyNoteVibratoAndLeaps) {
    PitchSmoother s(20);
    EXPECT_EQ(s.push(0), 0.0) << "no pitch";
    // Jitter of +-0.05 semitone around 69.12 averages out over the window.
    double v = 0;
    for (int h = 0; h < 40; ++h)
        v = s.push(69.12 + (h % 2 ? 0.05 : -0.05));
    EXPECT_NEAR(v, 69.12, 1e-9);
    // A 5.5 Hz vibrato of +-50 cents at 10-ms hops: the readout's centre over a held second
    // is within 3 cents of the note.
    PitchSmoother vib(20);
    double sum = 0;
    int n = 0;
    for (int h = 0; h < 300; ++h) {
        const double shown = vib.push(69 + 0.5 * std::sin(2 * M_PI * 5.5 * h * 0.01));
        if (h >= 30) {
            sum += shown;
            ++n;
        }
    }
    EXPECT_NEAR(sum / n, 69.0, 0.03);
    // A leap past three quarters of a semitone starts afresh: the new note shows at once.
    EXPECT_EQ(s.push(71.0), 71.0);
    EXPECT_EQ(s.count(), 1);
    // So does a hop without pitch.
    EXPECT_EQ(s.push(NAN), 0.0);
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(smoothing_window_hops(0.2, 441, 44100), 20);
    EXPECT_EQ(smoothing_window_hops(0.2, 480, 48000), 20);
    EXPECT_EQ(smoothing_window_hops(0.2, 0, 48000), 1);
}

} // namespace
