// A loaded recording follows the analysis choices through the real window: ticking 高精度ピッチ
// 推定 or clicking a new threshold on the meter analyses an opened file again at once, equal to
// opening it with that choice, with the view left where it was; a file whose sound stays under
// the threshold says so in the pitch readout until the threshold comes down.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"
#include "files/file_import.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Three seconds of 330 Hz at 1/8 of full scale times volume.
std::string make_tone(const std::string& name, const std::string& volume) {
    const std::string path = test_support::output_dir() + "/" + name;
    std::string out;
    EXPECT_EQ(test_support::run_command(
                  {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=330:sample_rate=44100:duration=3,volume=" + volume, path},
                  &out, 60000),
              0)
        << out;
    return path;
}

// The pitch history, bit for bit (NaN where a hop has no lag).
std::vector<char> pitch_bytes() {
    const auto* p = reinterpret_cast<const char*>(analysis.pitch_history.data());
    return {p, p + analysis.pitch_history.size() * sizeof(double)};
}

bool readout_shows_the_hint() {
    std::lock_guard lock(readout_mutex);
    for (int y = 0; y < pitch_text_image.height(); ++y)
        for (int x = 0; x < pitch_text_image.width(); ++x)
            if (pitch_text_image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
}

class Reanalysis : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr);
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        panel = window->panel();
    }
    void TearDown() override {
        analysis.pitch_method = PITCH_METHOD_DEFAULT;
        if (window) shell_test::stop_program();
    }
    // What opening the file with the current choices gives.
    std::vector<char> fresh_import(const std::string& file) {
        analysis_setup(DECODE_RATE); // a silent ring, as at the first open
        EXPECT_TRUE(import_audio_file(file));
        return pitch_bytes();
    }
    void click_meter_at(int dx) {
        QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier,
                          panel->meter_rect().topLeft() + QPoint(dx, 5));
    }
    MainWnd* window = nullptr;
    ToolbarPanel* panel = nullptr;
};

TEST_F(Reanalysis, MethodAndThresholdChangesReachAnOpenedFileAtOnceKeepingTheView) {
    const std::string file = make_tone("reanalysis_tone.wav", "2");
    open_audio_path(QString::fromStdString(file));
    ASSERT_GT(analysis.hop_index.load(), 250u);
    graph_view.view_hop = 120; // scrolled somewhere
    const uint32_t hops = analysis.hop_index.load();

    window->action(ids::PRECISE_PITCH)->trigger();
    ASSERT_EQ(analysis.pitch_method.load(), PITCH_METHOD_PRECISE);
    const std::vector<char> precise = pitch_bytes();
    EXPECT_EQ(graph_view.view_hop.load(), 120) << "the view stays";
    EXPECT_EQ(analysis.hop_index.load(), hops);

    click_meter_at(74); // a threshold above the tone's level: no pitch anywhere
    const int32_t high = analysis.vol_threshold.load();
    const std::vector<char> precise_high = pitch_bytes();
    EXPECT_NE(precise_high, precise);
    EXPECT_EQ(graph_view.view_hop.load(), 120);

    window->action(ids::PRECISE_PITCH)->trigger(); // back to the default method
    const std::vector<char> default_high = pitch_bytes();

    // Each equals the file opened afresh with that method and threshold.
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    EXPECT_EQ(fresh_import(file), precise_high);
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    EXPECT_EQ(fresh_import(file), default_high);
    analysis.vol_threshold = DEFAULT_VOL_THRESHOLD;
    analysis.pitch_method = PITCH_METHOD_PRECISE;
    EXPECT_EQ(fresh_import(file), precise);
    EXPECT_GT(high, DEFAULT_VOL_THRESHOLD);
    EXPECT_TRUE(shell_test::failures().empty());
}

// A tone at -26.6 dBFS peak (the generator's 1/8 times 0.374): every hop under the default
// threshold, sound all along.
TEST_F(Reanalysis, AFileUnderTheThresholdSaysSoUntilTheThresholdComesDown) {
    const std::string file = make_tone("reanalysis_quiet.wav", "0.374");
    for (UiLanguage language : {UiLanguage::ja, UiLanguage::en}) {
        shell_test::stop_program();
        window = shell_test::start_program_for_test(language);
        ASSERT_NE(window, nullptr);
        panel = window->panel();
        open_audio_path(QString::fromStdString(file));
        EXPECT_TRUE(quiet_hint_shown());
        EXPECT_TRUE(readout_shows_the_hint());
        shell_test::save_screenshot(std::string("quiet_hint_") + language_name(language));
        click_meter_at(2); // a low threshold: pitches, and no hint
        EXPECT_FALSE(quiet_hint_shown());
        EXPECT_FALSE(readout_shows_the_hint());
        bool pitched = false;
        for (uint32_t h = 50; h < 250; ++h)
            pitched |= analysis.pitch_history[h] > 300;
        EXPECT_TRUE(pitched);
    }
}

} // namespace
