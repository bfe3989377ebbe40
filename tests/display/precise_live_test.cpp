// The precise pitch method in the live loop and on the graph: each hop's value is drawn at the
// hop it describes, so a note's curve starts at the note's onset, and the newest hops, not yet
// decided, show a level bar but no pitch. Saves the live graph as a PNG for the eye.
#include "display/graph_style.h"
#include "engine/pitch_method.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <vector>

using namespace display_test;

namespace {

// A sung-like line at 44100 Hz: rest, A3 held, rest, E4 with vibrato (onsets at 0.30 s and
// 1.90 s), three harmonics.
int16_t phrase_sample(uint32_t k, double& phase) {
    const double t = k / 44100.0;
    double hz = 0;
    if (t >= 0.30 && t < 1.50) hz = 220.0;
    if (t >= 1.90) hz = 329.63 * std::pow(2.0, 0.5 / 12 * std::sin(2 * M_PI * 5.5 * t));
    if (hz == 0) return 0;
    phase += 2 * M_PI * hz / 44100.0;
    return static_cast<int16_t>(std::lround(
        12000 * (0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase))));
}

TEST(PreciseLive, CurveStartsAtTheOnsetAndTrailsTheNewestLevelBar) {
    reset_state(700, 360);
    analysis_clear();
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    graph_view.view_log_bottom.store(std::log(150.0));
    double phase = 0;
    HopRange range;
    std::vector<int16_t> frames(2 * 441);
    const uint32_t total = 44100 * 26 / 10; // 2.6 s, ending inside the E4
    for (uint32_t k = 0; k < total; k += 441) {
        for (uint32_t i = 0; i < 441; ++i)
            frames[2 * i] = frames[2 * i + 1] =
                static_cast<int16_t>(phrase_sample(k + i, phase) / 2);
        analysis_feed_packet(range, frames.data(), 441, false);
        live_redraw();
    }
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    const uint32_t hops = analysis.hop_index.load();
    ASSERT_EQ(hops, total / 441);

    // The note that starts at 0.30 s (hop 30) has its first pitch there, not a window later.
    uint32_t first_pitched = 0;
    while (first_pitched < hops && !(analysis.pitch_history[first_pitched] > 0))
        ++first_pitched;
    EXPECT_NEAR(first_pitched, 30, 1);
    EXPECT_NEAR(analysis.pitch_history[60], 220.0, 220.0 * 0.003);
    // The newest PRECISE_LATENCY_HOPS hops are pending; the one before them is decided.
    const uint32_t latency = pitch_latency_hops(PITCH_METHOD_PRECISE);
    for (uint32_t h = hops - latency; h < hops; ++h)
        EXPECT_FALSE(analysis.pitch_history[h] > 0) << "hop " << h;
    EXPECT_GT(analysis.pitch_history[hops - latency - 1], 300.0);

    std::lock_guard lock(graph_mutex);
    const std::string path = test_support::output_dir() + "/display_precise_live.png";
    ASSERT_TRUE(graph_image.save(QString::fromStdString(path)));
    // Rightmost columns with the curve and with a level bar: the curve ends a few columns
    // (PRECISE_LATENCY_HOPS at 25/32 hops per pixel) before the newest bar.
    int last_curve = -1, last_bar = -1;
    for (int x = 0; x < graph_image.width(); ++x)
        for (int y = 0; y < graph_image.height(); ++y) {
            const QRgb c = rgb(graph_image, x, y);
            if (c == (PITCH_RGB & 0xffffff)) last_curve = x;
            if (c == (VOLUME_RGB & 0xffffff)) last_bar = x;
        }
    EXPECT_EQ(last_bar, graph_image.width() - 1);
    EXPECT_GE(last_bar - last_curve, 4);
    EXPECT_LE(last_bar - last_curve, 7);
}

} // namespace
