// Device choices on the private server through the real window: the output device chosen in
// the settings dialog takes the program's playback stream to that sink (at once while idle, at
// the next start while a capture runs) and is stored by name; the device lists follow the
// server's announcements.
#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/device_list.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using shell_test::process_events;
using shell_test::wait_until;

// The first column of the line of `pactl list short <what>` whose column `column` is value,
// or -1.
int short_list_index(test_support::PulseServer* server, const std::string& what, int column,
                     const std::string& value) {
    std::string out;
    if (server->pactl({"list", "short", what}, &out) != 0) return -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string x; fields >> x;)
            f.push_back(x);
        if (int(f.size()) > column && f[size_t(column)] == value) return std::atoi(f[0].c_str());
    }
    return -1;
}

// The sinks the server's playback streams play on (ours is the only client that plays here).
std::vector<int> sinks_played_on(test_support::PulseServer* server) {
    std::string out;
    std::vector<int> sinks;
    if (server->pactl({"list", "short", "sink-inputs"}, &out) != 0) return sinks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int input = -1, sink = -1;
        if (fields >> input >> sink) sinks.push_back(sink);
    }
    return sinks;
}

// Opens the settings dialog from the menu, selects the output entry named name and presses OK.
void choose_output_device(MainWnd* window, const QString& name) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        auto* list =
            dialog->findChild<QComboBox*>(QString::number(ids::settings_ids::OUTPUT_DEVICE));
        ASSERT_NE(list, nullptr);
        const int entry = list->findText(name);
        EXPECT_GE(entry, 0) << name.toStdString();
        list->setCurrentIndex(entry);
        QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    timer->start();
    window->action(ids::SETTINGS_DIALOG)->trigger();
}

class DeviceChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        server = shell_test::server();
        ASSERT_NE(server, nullptr) << "private audio server did not start";
        shell_test::remove_settings();
        module = server->load_null_sink("phones_sink", 44100, "Phones");
        ASSERT_GE(module, 0);
        start();
    }
    void start() {
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    // Closes the window as the user does (the settings saved) and ends the program.
    void close_and_stop() {
        window->close();
        shell_test::stop_program();
        window = nullptr;
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
        if (module >= 0) server->unload_module(module);
        shell_test::clear_failures();
    }
    bool plays_on(const std::string& sink) {
        const int index = short_list_index(server, "sinks", 1, sink);
        return wait_until([&] { return sinks_played_on(server) == std::vector<int>{index}; }, 3000);
    }

    test_support::PulseServer* server = nullptr;
    MainWnd* window = nullptr;
    int module = -1;
};

TEST_F(DeviceChoice, OutputDeviceMovesThePlaybackStreamAtOnceWhileIdle) {
    ASSERT_TRUE(plays_on(server->sink_name())); // the default sink at start-up
    choose_output_device(window, "Phones");
    EXPECT_EQ(render_session_device(), "phones_sink");
    EXPECT_TRUE(plays_on("phones_sink"));
    choose_output_device(window, "Default Multimedia Device");
    EXPECT_EQ(render_session_device(), "");
    EXPECT_TRUE(plays_on(server->sink_name()));
    EXPECT_TRUE(shell_test::failures().empty());
}

TEST_F(DeviceChoice, OutputDeviceChosenDuringACaptureTakesEffectAtTheNextStart) {
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    ASSERT_TRUE(analysis.capturing.load());
    choose_output_device(window, "Phones");
    process_events(200);
    EXPECT_TRUE(plays_on(server->sink_name())); // the running capture keeps its stream
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    ASSERT_FALSE(analysis.capturing.load());
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_TRUE(plays_on("phones_sink"));
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    EXPECT_TRUE(shell_test::failures().empty());
}

// The choice outlives the run by the sink's name; a stored sink that is not there plays on the
// default sink and stays stored for when it is back.
TEST_F(DeviceChoice, OutputDeviceIsStoredByNameAndTakenAtTheNextStart) {
    choose_output_device(window, "Phones");
    close_and_stop();
    EXPECT_EQ(shell_test::read_settings()["output_device"], "phones_sink");
    start();
    EXPECT_TRUE(plays_on("phones_sink"));
    close_and_stop();

    ASSERT_TRUE(server->unload_module(module));
    module = -1;
    start();
    EXPECT_TRUE(plays_on(server->sink_name()));
    EXPECT_TRUE(shell_test::failures().empty());
    close_and_stop();
    EXPECT_EQ(shell_test::read_settings()["output_device"], "phones_sink");
}

} // namespace

namespace {

QStringList combo_texts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The lists follow the server: a sink plugged in after the start shows (its monitor in the
// toolbar, the sink in the settings), the chosen one that goes stays chosen, marked as
// disconnected, and is chosen as itself again when it is back.
TEST_F(DeviceChoice, ListsFollowTheServerAndKeepTheChoiceByName) {
    QComboBox* combo = window->panel()->device_combo();
    ASSERT_EQ(combo->findText("Monitor of Late"), -1);
    int late = server->load_null_sink("late_sink", 44100, "Late");
    ASSERT_GE(late, 0);
    ASSERT_TRUE(wait_until([&] { return combo->findText("Monitor of Late") > 0; }, 3000))
        << combo_texts(combo).join(", ").toStdString();
    EXPECT_NE(std::find(render_device_names.begin(), render_device_names.end(), "Late"),
              render_device_names.end());
    combo->setCurrentIndex(combo->findText("Monitor of Late"));
    shell_test::save_screenshot("device_list_plugged");

    ASSERT_TRUE(server->unload_module(late));
    const QString gone = ui_text(res::PANEL, text_key::DEVICE_GONE).arg("Monitor of Late");
    ASSERT_TRUE(wait_until([&] { return combo->currentText() == gone; }, 3000))
        << combo->currentText().toStdString();
    EXPECT_EQ(combo->findText("Monitor of Late"), -1);
    shell_test::save_screenshot("device_list_gone");

    // 開始 on the entry that went: one report that says so, and every control stopped.
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_EQ(window->panel()->start_button()->text(), ui_text(res::PANEL, ids::START));
    EXPECT_TRUE(window->panel()->record_check()->isEnabled());
    EXPECT_TRUE(window->action(ids::OPEN_AUDIO)->isEnabled());
    ASSERT_EQ(shell_test::failures().size(), 1u);
    shell_test::clear_failures();

    late = server->load_null_sink("late_sink", 44100, "Late");
    ASSERT_GE(late, 0);
    ASSERT_TRUE(wait_until([&] { return combo->currentText() == "Monitor of Late"; }, 3000))
        << combo->currentText().toStdString();
    EXPECT_EQ(combo->findText(gone), -1);
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    EXPECT_TRUE(analysis.capturing.load());
    QTest::mouseClick(window->panel()->start_button(), Qt::LeftButton);
    EXPECT_TRUE(server->unload_module(late));
    EXPECT_TRUE(shell_test::failures().empty());
}

} // namespace
