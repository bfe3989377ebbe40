// The program without an audio server: it starts with the default entry alone after one
// report, capture and playback say why they cannot start, files still open; and the program
// binary without a display says so and exits non-zero.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "engine/analysis_state.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(NoServer, ProgramStartsReportsOnceAndRefusesAudioWithReasons) {
    setenv("PULSE_SERVER", "unix:/nonexistent/sorvana-no-server", 1);
    shell_test::init_app();
    shell_test::remove_settings();
    MainWnd* window = shell_test::start_program_for_test();
    ASSERT_NE(window, nullptr) << "a missing server must not end the program";
    EXPECT_EQ(shell_test::failures().size(), 1u) << "reported once at start-up";
    ToolbarPanel* panel = window->panel();
    ASSERT_EQ(panel->device_combo()->count(), 1);
    EXPECT_EQ(panel->device_combo()->itemText(0), "Default Multimedia Device");

    shell_test::clear_failures();
    QTest::mouseClick(panel->start_button(), Qt::LeftButton);
    EXPECT_GE(shell_test::failures().size(), 1u) << "capture says why it cannot start";
    // Every control in its stopped state after the failed start.
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_EQ(panel->start_button()->text(), ui_text(res::PANEL, ids::START));
    EXPECT_TRUE(window->action(ids::OPEN_AUDIO)->isEnabled());
    EXPECT_TRUE(panel->record_check()->isEnabled());
    QTest::mouseClick(panel->start_button(), Qt::LeftButton); // starts (and fails) again
    EXPECT_FALSE(analysis.capturing.load());
    shell_test::save_screenshot("no_server_start");

    // A file still opens; its playback says why it cannot start.
    open_audio_path(QString::fromStdString(e2e::ffmpeg_sine_wav("no_server.wav", 440, 1, 44100)));
    EXPECT_EQ(analysis.recorded_len.load(), 44100u);
    ASSERT_TRUE(panel->play_button()->isEnabled());
    shell_test::clear_failures();
    QTest::mouseClick(panel->play_button(), Qt::LeftButton);
    EXPECT_GE(shell_test::failures().size(), 1u);
    EXPECT_FALSE(analysis.playing.load());
    if (analysis.playing.load()) QTest::mouseClick(panel->play_button(), Qt::LeftButton);
    shell_test::clear_failures();
    shell_test::stop_program();
}

TEST(NoDisplay, ProgramSaysSoAndExitsNonZero) {
    std::string out;
    const int status =
        test_support::run_command({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                   "QT_QPA_PLATFORM", "sh", "-c", SORVANA_BINARY " 2>&1"},
                                  &out, 20000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "it must not hang";
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
}

} // namespace
