// A realistic graph in a real drawing window: a sung phrase (glide, vibrato, held notes,
// breaths) in G over a beat grid, saved as a PNG for the eye and checked for its main marks.
#include "display/draw_window.h"
#include "display/graph_style.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"

#include <cmath>

using namespace display_test;

namespace {

// Pitch in Hz of a sung phrase at time t seconds (0 = unvoiced): D4 held, glide up to G4 with
// vibrato, a breath, B4 with vibrato, then a falling line to E4.
double sung_pitch(double t) {
    const double vibrato = 0.35 * std::sin(2 * M_PI * 5.5 * t); // semitones
    auto at = [](double semis_from_a4) { return 440.0 * std::pow(2.0, semis_from_a4 / 12); };
    if (t < 0.3) return 0;
    if (t < 1.2) return at(-7 + 0.1 * std::sin(9 * t)); // D4
    if (t < 1.5) return at(-7 + 5 * (t - 1.2) / 0.3);   // glide to G4
    if (t < 2.6) return at(-2 + vibrato * std::min(1.0, (t - 1.5) * 2));
    if (t < 2.85) return 0;                                          // breath
    if (t < 3.9) return at(2 + vibrato);                             // B4
    if (t < 4.6) return at(2 - 7 * (t - 3.9) / 0.7 + 0.2 * vibrato); // down to E4
    if (t < 5.0) return at(-5 + vibrato);
    return 0;
}

TEST(GraphScreenshot, SungPhraseInGWithBeatGrid) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    graph_view.key_offset.store(7); // G
    graph_view.view_log_bottom.store(view_bottom_from_vscroll(2600));
    settings.rhythm_bpm.store(100);
    settings.rhythm_beat.store(4);
    settings.rhythm_ms.store(120);
    const uint32_t hops = 560;
    for (uint32_t h = 0; h < hops; ++h) {
        const double t = h * 0.01, f = sung_pitch(t);
        const double env = f > 0 ? 14000 + 9000 * std::sin(3.1 * t) * std::sin(3.1 * t) : 600;
        analysis.volume_history[h] = static_cast<uint16_t>(env + 400 * std::sin(37.0 * h));
        analysis.pitch_history[h] = f;
    }
    analysis.pitch_history[200] = std::nan(""); // an estimator miss inside a note
    analysis.hop_index.store(hops);
    analysis.recorded_len.store(hops * 441);
    analysis.play_pos.store(300 * 441);
    graph_view.view_hop.store(hops - 1);

    DrawWnd window;
    window.resize(860, 420);
    window.set_horizontal_range(hops - 1, hops - 1);
    window.set_horizontal_enabled(true);
    window.set_vertical_pos(2600);
    window.show();
    QApplication::processEvents();
    redraw_graph();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const std::string path = test_support::output_dir() + "/display_graph_sung_phrase.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));

    std::lock_guard lock(graph_mutex);
    int yellow = 0, green = 0, blue = 0;
    for (int y = 0; y < graph_image.height(); ++y)
        for (int x = 0; x < graph_image.width(); ++x) {
            const QRgb c = rgb(graph_image, x, y);
            yellow += c == (PITCH_RGB & 0xffffff);
            green += c == (PLAY_RGB & 0xffffff);
            blue += c == (VOLUME_RGB & 0xffffff);
        }
    EXPECT_GT(yellow, 500);
    EXPECT_EQ(green, graph_image.height()); // one playback line
    EXPECT_GT(blue, 20000);
}

} // namespace
