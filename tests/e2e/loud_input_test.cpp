// A loud two-channel input through the real window and the private server: a -1 dBFS stereo
// tone sums past full scale, so the meter holds its red clip mark (and its tooltip says what to
// do) until the next start; with 入力を平均する the same tone does not clip and keeps its level.
#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using shell_test::process_events;
using shell_test::wait_until;

class LoudInput : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        server = shell_test::server();
        ASSERT_NE(server, nullptr);
        shell_test::remove_settings();
    }
    void TearDown() override {
        tone.stop();
        if (window) shell_test::stop_program();
        settings.input_average = false;
    }
    // A capture of the -1 dBFS tone from the sink's monitor for about a second.
    void capture_the_tone(bool average, const std::string& shot) {
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        settings.input_average = average;
        ToolbarPanel* panel = window->panel();
        panel->device_combo()->setCurrentIndex(e2e::capture_entry_of(server->monitor_name()));
        const std::string raw = e2e::write_stereo_sine("loud.raw", 440.0, 4.0, 44100, 29205);
        ASSERT_TRUE(tone.spawn({"pacat", "--playback", "--device=" + server->sink_name(),
                                "--format=s16le", "--rate=44100", "--channels=2", "--raw", raw}));
        QTest::mouseClick(panel->start_button(), Qt::LeftButton);
        ASSERT_TRUE(analysis.capturing.load());
        ASSERT_TRUE(wait_until([] { return analysis.hop_index.load() > 120; }, 8000));
        process_events(100);
        shell_test::save_screenshot(shot);
        QTest::mouseClick(panel->start_button(), Qt::LeftButton);
        tone.stop();
    }
    bool meter_has_red() {
        std::lock_guard lock(readout_mutex);
        return meter_image.pixel(METER_WIDTH - 2, METER_HEIGHT / 2) == qRgb(255, 0, 0);
    }
    QString meter_tooltip() {
        ToolbarPanel* panel = window->panel();
        const QPoint at = panel->meter_rect().center();
        QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
        QApplication::sendEvent(panel, &help);
        return QToolTip::text();
    }

    test_support::PulseServer* server = nullptr;
    test_support::ChildProcess tone;
    MainWnd* window = nullptr;
};

TEST_F(LoudInput, ASummedStereoToneThatClipsHoldsTheRedMarkUntilTheNextStart) {
    const uint32_t before = analysis.clipped_hops.load();
    capture_the_tone(false, "clip_mark_ja");
    EXPECT_GT(analysis.clipped_hops.load(), before + 50);
    EXPECT_TRUE(clip_mark_shown());
    EXPECT_TRUE(meter_has_red()) << "held after the stop";
    EXPECT_TRUE(meter_tooltip().contains(ui_text(res::PANEL, text_key::CLIP_TOOLTIP)));
    QTest::mouseClick(window->panel()->clear_button(), Qt::LeftButton);
    EXPECT_FALSE(clip_mark_shown());
    EXPECT_FALSE(meter_has_red());
}

TEST_F(LoudInput, AveragedTheSameToneDoesNotClip) {
    capture_the_tone(true, "clip_mark_averaged");
    EXPECT_FALSE(clip_mark_shown());
    EXPECT_FALSE(meter_has_red());
    // The level of one channel: about 29205 peak, 58400 from peak to peak.
    uint16_t loudest = 0;
    for (uint32_t h = 20; h < 100; ++h)
        loudest = std::max(loudest, analysis.volume_history[h]);
    EXPECT_GT(loudest, 55000);
    EXPECT_LT(loudest, 65535);
}

} // namespace
