// Readouts: the pitch text of a frequency, the meter's bar and threshold mark, and the white
// pitch image when there is no pitch.
#include "display/graph_style.h"
#include "display/readouts.h"
#include "engine/settings.h"
#include "tests/display/display_fixture.h"

#include <cmath>

using namespace display_test;

namespace {

TEST(PitchText, FrequencyAndNearestNote) {
    struct Case {
        double hz;
        const char* text;
    } cases[] = {
        {440.0, "440.0Hz A 4"},
        {82.41, "82.4Hz E 2"},
        {466.16, "466.2Hz A#4"},
        {34.648, "34.6Hz C#1"}, // index 1, the lowest with a text
        {2093.0, "2093.0Hz C 7"},
        {451.0, "451.0Hz A 4"}, // nearest note below the half semitone
        {453.0, "453.0Hz A#4"}, // and above it
        {32.703, ""},           // C1 is index 0
        {20.0, ""},
        {0.0, ""},
        {-440.0, ""},
        {std::nan(""), ""},
        {INFINITY, ""},
    };
    for (auto c : cases)
        EXPECT_EQ(pitch_text(c.hz).toStdString(), c.text) << c.hz;
}

class Readouts : public testing::Test {
  protected:
    void SetUp() override { reset_state(100, 100); }

    static QImage meter() {
        std::lock_guard lock(readout_mutex);
        return meter_image.copy();
    }
    static QImage pitch_image() {
        std::lock_guard lock(readout_mutex);
        return pitch_text_image.copy();
    }
    // Green pixels in row y.
    static int green_width(const QImage& image, int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            if (rgb(image, x, y) == (METER_RGB & 0xffffff)) ++n;
        return n;
    }
};

TEST_F(Readouts, MeterBarWidthAndThresholdMark) {
    struct Case {
        uint16_t level;
        int32_t threshold;
        int bar;  // bar width before clipping
        int mark; // -1: not visible
    } cases[] = {
        {0, 7000, 0, 16},                          // black with the mark only
        {32768, 7000, 75, 16},                     // 75 px at 32768
        {65535, 7000, 149, 16},                    // clipped to the image
        {4370, 7000, 10, 16},                      // trunc(10.002)
        {4370, 0, 10, 0},       {0, 40000, 0, -1}, // the mark at 91, outside the 82 px
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.threshold);
        analysis.vol_threshold.store(c.threshold);
        draw_level_meter(c.level);
        const QImage image = meter();
        ASSERT_EQ(image.size(), QSize(METER_WIDTH, METER_HEIGHT));
        for (int y = 0; y < METER_HEIGHT; ++y)
            for (int x = 0; x < METER_WIDTH; ++x) {
                const QRgb want = x == c.mark ? PITCH_RGB : x < c.bar ? METER_RGB : 0;
                ASSERT_EQ(rgb(image, x, y), want & 0xffffff) << x << "," << y;
            }
    }
}

TEST_F(Readouts, AutomaticGateMarkSitsWhereTheGateIs) {
    analysis.vol_threshold.store(7000);
    analysis.hop_threshold.store(2200); // the threshold the newest hop met
    for (int32_t mode : {THRESHOLD_FIXED, THRESHOLD_AUTO}) {
        analysis.threshold_mode.store(mode);
        draw_level_meter(0);
        const QImage image = meter();
        const int mark = mode == THRESHOLD_AUTO ? 5 : 16; // trunc(2200 * 75 / 32768), 7000's
        for (int x = 0; x < METER_WIDTH; ++x)
            EXPECT_EQ(rgb(image, x, 0), x == mark ? PITCH_RGB & 0xffffff : 0u) << mode << " " << x;
    }
    analysis.threshold_mode.store(THRESHOLD_FIXED);
}

TEST_F(Readouts, PitchImageShowsTextOrIsWhite) {
    draw_pitch_text(440.0);
    QImage image = pitch_image();
    ASSERT_EQ(image.size(), QSize(PITCH_TEXT_WIDTH, PITCH_TEXT_HEIGHT));
    int black = 0, top = PITCH_TEXT_HEIGHT, left = PITCH_TEXT_WIDTH, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = rgb(image, x, y);
            EXPECT_TRUE(c == 0 || c == 0xffffff) << x << "," << y; // black on white only
            if (c == 0) {
                ++black;
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(black, 100);
    EXPECT_GE(top, 2); // drawn from (0, 2)
    EXPECT_LE(left, 3);
    EXPECT_GT(right, 80); // eleven characters of a 20 px font

    for (double none : {0.0, std::nan(""), 30.0}) {
        draw_pitch_text(none);
        image = pitch_image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(rgb(image, x, y), 0xffffffu) << none;
    }
}

int invalidations = 0;

TEST_F(Readouts, EachDrawInvalidatesAlsoWithoutText) {
    readouts_invalidate = [] { ++invalidations; };
    invalidations = 0;
    draw_level_meter(100);
    draw_pitch_text(0.0);
    draw_pitch_text(440.0);
    EXPECT_EQ(invalidations, 3);
    readouts_invalidate = nullptr;
}

TEST_F(Readouts, LiveRedrawsLeaveUnchangedReadoutsAlone) {
    analysis.volume_history[0] = 20000;
    analysis.pitch_history[0] = 440.0;
    analysis.volume_history[1] = 20001; // the same bar width
    analysis.pitch_history[1] = 440.01; // the same text
    analysis.capturing.store(true);
    readouts_invalidate = [] { ++invalidations; };
    invalidations = 0;
    analysis.hop_index.store(1);
    live_redraw();
    const int first = invalidations;
    analysis.hop_index.store(2);
    live_redraw();
    EXPECT_EQ(invalidations, first);
    analysis.vol_threshold.store(20000); // the mark moves
    live_redraw();
    EXPECT_EQ(invalidations, first + 1);
    analysis.pitch_history[2] = 441.0;
    analysis.volume_history[2] = 20000;
    analysis.hop_index.store(3);
    live_redraw();
    EXPECT_EQ(invalidations, first + 2); // the text changes, the meter does not
    draw_level_meter(0);                 // drawn by someone else: the next live redraw redraws
    live_redraw();
    EXPECT_EQ(green_width(meter(), 0), 45);
    readouts_invalidate = nullptr;
    analysis.capturing.store(false);
}

TEST_F(Readouts, LiveRedrawAfterAClearShowsLevelZeroAndNoPitch) {
    draw_level_meter(65535);
    draw_pitch_text(440.0);
    analysis.hop_index.store(0); // cleared during capture: no newest hop yet
    analysis.capturing.store(true);
    live_redraw();
    analysis.capturing.store(false);
    EXPECT_EQ(green_width(meter(), 0), 0);
    const QImage image = pitch_image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(rgb(image, x, y), 0xffffffu);
}

TEST_F(Readouts, LiveRedrawShowsTheNewestHop) {
    analysis.volume_history[4] = 32768;
    analysis.pitch_history[4] = 440.0;
    analysis.volume_history[3] = 1000;
    analysis.hop_index.store(5);
    analysis.capturing.store(true);
    live_redraw();
    analysis.capturing.store(false);
    EXPECT_EQ(green_width(meter(), 0), 74);
    QImage with_text = pitch_image();
    draw_pitch_text(440.0);
    EXPECT_EQ(with_text, pitch_image());
}

} // namespace

// The dB scale: full scale at 75 px, 60 dB under it at 0, the same level back from a click; off,
// the linear scale as ever.
TEST(MeterScale, DbScaleMapsLevelsAndClicksBothWays) {
    settings.meter_db = true;
    EXPECT_EQ(meter_pixel(65536), 75);
    EXPECT_EQ(meter_pixel(65.536), 0); // -60 dB
    EXPECT_EQ(meter_pixel(0), 0);
    EXPECT_EQ(meter_pixel(6553.6), 50); // -20 dB
    for (int dx : {10, 30, 50, 70, 75})
        EXPECT_EQ(meter_pixel(level_at_meter_pixel(dx)), dx) << dx;
    settings.meter_db = false;
    EXPECT_EQ(meter_pixel(32768), 75);
    EXPECT_EQ(level_at_meter_pixel(75), 32768);
}
