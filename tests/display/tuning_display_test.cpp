// The tuning on screen: note lines and labels at 415 Hz and under a transposition, the live
// frame following a change of tuning, and the cents readout at several deviations (saved as
// PNGs for the eye and checked for the band colour and the needle's place).
#include "display/cents_readout.h"
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/readouts.h"
#include "engine/current_tuning.h"
#include "engine/pitch_method.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"

#include <QPainter>
#include <cmath>

using namespace display_test;

namespace {

void set_tuning(double reference, int32_t transpose = 0, int32_t temperament = 0) {
    settings.reference_hz = reference;
    settings.transpose = transpose;
    settings.temperament = temperament;
    tuning_update();
}

// The rows of the scale lines at x = 30, top to bottom.
std::vector<int> scale_rows() {
    redraw_graph();
    std::lock_guard lock(graph_mutex);
    std::vector<int> rows = rows_with(graph_image, 30, SCALE_RGB);
    for (int y : rows_with(graph_image, 30, TONIC_RGB))
        rows.push_back(y);
    std::sort(rows.begin(), rows.end());
    return rows;
}

class TuningDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_state(400, 300);
        set_tuning(440);
    }
    void TearDown() override {
        settings_reset();
        graph_view_reset();
    }
};

TEST_F(TuningDisplay, NoteLinesMoveWithTheReferenceAndTheTemperament) {
    const std::vector<int> at_440 = scale_rows();
    ASSERT_GT(at_440.size(), 5u);
    // Each line where its frequency puts it: a row is H - trunc((ln f - bottom) * scale).
    const double bottom = graph_view.view_log_bottom.load(), scale = graph_view.y_scale.load();
    auto row_of = [&](double hz) {
        return 300 - static_cast<int>((std::log(hz) - bottom) * scale);
    };
    set_tuning(415);
    const std::vector<int> at_415 = scale_rows();
    // 415 is a semitone and 1.27 cents below 440: every line about a semitone's height lower.
    const double semitone_px = LN_SEMITONE * scale;
    for (int r : at_440) {
        if (r + semitone_px > 298) continue;
        const bool moved = std::any_of(at_415.begin(), at_415.end(), [&](int y) {
            return std::fabs(y - (r + semitone_px)) <= 1.5;
        });
        EXPECT_TRUE(moved) << r;
    }
    // C major: A4 is a scale line, at 440 Hz at 440 and at 415 Hz at 415, where 440 Hz is A#4,
    // which has none.
    auto has = [](const std::vector<int>& rows, int y) {
        return std::any_of(rows.begin(), rows.end(), [y](int r) { return std::abs(r - y) <= 1; });
    };
    ASSERT_TRUE(row_of(415.0) > 0 && row_of(440.0) < 300);
    EXPECT_TRUE(has(at_440, row_of(440.0)));
    EXPECT_TRUE(has(at_415, row_of(415.0)));
    EXPECT_FALSE(has(at_415, row_of(440.0)));
    set_tuning(440);
    EXPECT_EQ(scale_rows(), at_440) << "back at 440 the lines are where they were";
    // Just intonation on C moves E down (a pure third) and leaves A on its line.
    set_tuning(440, 0, static_cast<int32_t>(TemperamentId::just));
    EXPECT_NE(scale_rows(), at_440);
}

TEST_F(TuningDisplay, LabelsAndPitchTextFollowTheTranspositionAndTheReference) {
    const Tuning t440 = make_tuning(440);
    EXPECT_EQ(pitch_text(440.0, t440), "440.0Hz A 4");
    EXPECT_EQ(pitch_text(440.0, make_tuning(415)), "440.0Hz A#4");
    EXPECT_EQ(pitch_text(233.08, make_tuning(440, -2)), "233.1Hz C 4"); // B-flat clarinet
    EXPECT_EQ(pitch_text(440.0, make_tuning(440, -9)), "440.0Hz F#5");  // E-flat alto sax
    // The readout follows the current tuning, also for a pitch it showed before.
    draw_pitch_text(440.0);
    set_tuning(440, -2);
    update_pitch_text(440.0);
    {
        std::lock_guard lock(readout_mutex);
        EXPECT_EQ(pitch_text(440.0), "440.0Hz B 4");
    }
}

TEST_F(TuningDisplay, GraphAt415SavedForTheEye) {
    reset_state(520, 360);
    graph_view.view_log_bottom.store(view_bottom_from_vscroll(2600));
    set_tuning(415);
    for (uint32_t h = 0; h < 300; ++h) {
        analysis.volume_history[h] = 15000;
        analysis.pitch_history[h] = h < 150 ? 415.0 : 415.0 * std::exp2(3.0 / 12);
    }
    analysis.hop_index.store(300);
    graph_view.view_hop.store(299);
    redraw_graph();
    std::lock_guard lock(graph_mutex);
    ASSERT_TRUE(graph_image.save(
        QString::fromStdString(test_support::output_dir() + "/display_graph_415hz.png")));
    // The held A4 at 415 Hz lies on its note line: the curve's row is the line's row.
    const int curve_row =
        360 - static_cast<int>((std::log(415.0) - graph_view.view_log_bottom) * graph_view.y_scale);
    const auto lines = rows_with(graph_image, 30, SCALE_RGB);
    EXPECT_TRUE(std::count(lines.begin(), lines.end(), curve_row) ||
                std::count(lines.begin(), lines.end(), curve_row + 1) ||
                std::count(lines.begin(), lines.end(), curve_row - 1))
        << curve_row;
}

TEST_F(TuningDisplay, CentsReadoutColoursAndNeedleAtSeveralDeviations) {
    settings.cents_readout = true;
    cents_readout_set_caption("A4 = 440.0 Hz");
    struct Case {
        int32_t midi;
        double cents;
        const char* text;
        int band;
    } cases[] = {{69, 0.0, "A4 0¢", 0},
                 {69, 3.6, "A4 +4¢", 0},
                 {69, -12.0, "A4 -12¢", 1},
                 {64, 30.2, "E4 +30¢", 2},
                 {70, -49.0, "A#4 -49¢", 2}};
    const Tuning t = make_tuning(440);
    QImage strip(CENTS_READOUT_WIDTH, CENTS_READOUT_HEIGHT * 5, QImage::Format_RGB32);
    QPainter sheet(&strip);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CentsShown shown{true, c.midi, c.cents};
        EXPECT_EQ(cents_text(shown, t, 0), QString::fromUtf8(c.text));
        EXPECT_EQ(cents_band(c.cents, 5, 15), c.band);
        draw_cents_readout(shown);
        std::lock_guard lock(readout_mutex);
        sheet.drawImage(0, CENTS_READOUT_HEIGHT * k++, cents_image);
        // The gauge's colour between the middle and the needle.
        const int mid = CENTS_READOUT_WIDTH / 2;
        const int x = mid + static_cast<int>(c.cents / 50 * (mid - 1) / 2);
        const QRgb expected[3] = {qRgb(0, 170, 0), qRgb(240, 160, 0), qRgb(220, 0, 0)};
        if (std::fabs(c.cents) >= 4)
            EXPECT_EQ(cents_image.pixel(x, 30) & 0xffffff, expected[c.band] & 0xffffff);
    }
    sheet.end();
    ASSERT_TRUE(strip.save(
        QString::fromStdString(test_support::output_dir() + "/display_cents_readout.png")));
    EXPECT_EQ(cents_text({true, 69, 12.34}, t, 1), QString::fromUtf8("A4 +12.3¢"));
    EXPECT_EQ(cents_text({true, 69, -0.04}, t, 1), QString::fromUtf8("A4 0.0¢"));
    EXPECT_EQ(cents_text({true, 60, 5}, make_tuning(440, -2), 0), QString::fromUtf8("D4 +5¢"));
    EXPECT_TRUE(cents_text({}, t, 0).isEmpty());
}

TEST_F(TuningDisplay, LiveCentsReadoutSmoothsAHeldNoteAndStartsAfreshOnANewOne) {
    settings.cents_readout = true;
    analysis.active_method = PITCH_METHOD_PRECISE;
    // A4 + 12 cents with +-3 cents of hop-to-hop jitter: the readout shows +12.0.
    for (uint32_t h = 0; h < 40; ++h)
        analysis.pitch_history[h] = 440.0 * std::exp2((12.0 + (h % 2 ? 3 : -3)) / 1200);
    update_cents_readout(39);
    QImage held;
    {
        std::lock_guard lock(readout_mutex);
        held = cents_image.copy();
    }
    draw_cents_readout({true, 69, 12.0});
    {
        std::lock_guard lock(readout_mutex);
        EXPECT_EQ(held, cents_image) << "the smoothed +12.0";
    }
    // A new note shows at once, not averaged with the old one.
    for (uint32_t h = 40; h < 42; ++h)
        analysis.pitch_history[h] = 440.0 * std::exp2(-5.0 / 12);
    update_cents_readout(41);
    QImage jumped;
    {
        std::lock_guard lock(readout_mutex);
        jumped = cents_image.copy();
    }
    draw_cents_readout({true, 64, 0.0});
    std::lock_guard lock(readout_mutex);
    EXPECT_EQ(jumped, cents_image);
    analysis.active_method = PITCH_METHOD_DEFAULT;
}

} // namespace
