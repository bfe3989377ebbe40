// The latency measurement dialog on real widgets against the private server: a measurement
// from the output's own monitor shows its figures and OK stores the extra and turns the
// compensation on; キャンセル keeps what was stored; a capture entry that hears no click gives
// the advice and nothing to store. The analyser runs as the process the dialog starts.
#include "app/latency_dialog.h"
#include "audio/device_list.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

int capture_index_of(const std::string& source) {
    for (size_t i = 0; i < capture_source_names.size(); ++i)
        if (capture_source_names[i] == source) return static_cast<int>(i);
    return -1;
}

class LatencyDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr) << "private audio server did not start";
        shell_test::remove_settings();
        // The real start-up lists the devices, as the program does before the dialog opens.
        ASSERT_NE(shell_test::start_program_for_test(), nullptr);
        settings.latency_ms = 55;
        settings.latency_compensation = false;
    }
    void TearDown() override {
        shell_test::stop_program();
        settings.latency_ms = 0;
        settings.latency_compensation = false;
    }
    // Runs the dialog on entry until its measurement ends, then lets act press a button.
    int run(int entry, const std::function<void(LatencyDialog&)>& act) {
        LatencyDialog dialog(nullptr, entry, SORVANA_ANALYZE);
        auto* status = dialog.findChild<QLabel*>("status");
        const QString listening = status->text();
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(shell_test::wait_until([&] { return status->text() != listening; }, 30000));
            shown = status->text();
            ok_enabled = dialog.findChild<QPushButton*>("1")->isEnabled();
            dialog.grab().save(
                QString::fromStdString(test_support::output_dir() + "/" + name + ".png"));
            act(dialog);
        });
        return dialog.exec();
    }
    QString shown;
    bool ok_enabled = false;
    std::string name;
};

TEST_F(LatencyDialogTest, OkStoresTheMeasuredExtraAndTurnsCompensationOn) {
    name = "latency_dialog_result";
    const int monitor = capture_index_of(shell_test::server()->monitor_name());
    ASSERT_GT(monitor, 0);
    EXPECT_EQ(run(monitor, [](LatencyDialog& d) { d.findChild<QPushButton*>("1")->click(); }), 0);
    EXPECT_TRUE(ok_enabled);
    EXPECT_TRUE(shown.contains(" ms")) << shown.toStdString();
    EXPECT_NEAR(settings.latency_ms.load(), 0, 2) << "the output's own monitor adds nothing";
    EXPECT_TRUE(settings.latency_compensation.load());
}

TEST_F(LatencyDialogTest, CancelKeepsWhatWasStored) {
    name = "latency_dialog_cancel";
    const int monitor = capture_index_of(shell_test::server()->monitor_name());
    EXPECT_EQ(run(monitor, [](LatencyDialog& d) { d.findChild<QPushButton*>("2")->click(); }), -1);
    EXPECT_EQ(settings.latency_ms.load(), 55);
    EXPECT_FALSE(settings.latency_compensation.load());
}

TEST_F(LatencyDialogTest, NoClickHeardGivesAdviceAndNothingToStore) {
    name = "latency_dialog_no_click";
    test_support::PulseServer* server = shell_test::server();
    const int module = server->load_null_sink("quiet_sink", server->rate(), "Quiet");
    ASSERT_GE(module, 0);
    ASSERT_EQ(server->pactl({"set-default-sink", server->sink_name()}), 0);
    // The lists are made once per program run: start again to see the new sink's monitor.
    shell_test::stop_program();
    ASSERT_NE(shell_test::start_program_for_test(), nullptr);
    settings.latency_ms = 55;
    const int quiet = capture_index_of("quiet_sink.monitor");
    ASSERT_GT(quiet, 0);
    EXPECT_EQ(run(quiet,
                  [](LatencyDialog& d) {
                      d.findChild<QPushButton*>("1")->click(); // disabled: does nothing
                      d.reject();
                  }),
              -1);
    server->unload_module(module);
    EXPECT_FALSE(ok_enabled);
    EXPECT_TRUE(shown.contains(QString::fromUtf8("モニター"))) << shown.toStdString();
    EXPECT_EQ(settings.latency_ms.load(), 55);
    EXPECT_FALSE(settings.latency_compensation.load());
}

} // namespace
