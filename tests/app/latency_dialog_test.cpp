// The latency measurement dialog on real widgets against the private server: it says what it
// will do and waits for 開始; a measurement from the output's own monitor shows its figures and
// OK stores the extra; キャンセル keeps what was stored; a capture entry that hears no click gives
// the advice and nothing to store. The analyser runs as the process the dialog starts. A round
// trip shorter than the reported part (what Wine's audio gives) is explained and never stored
// as a negative extra: an analyser standing in prints those figures.
#include "app/latency_dialog.h"
#include "app/ui_language.h"
#include "audio/device_list.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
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
    int run(int entry, const std::function<void(LatencyDialog&)>& act,
            const QString& analyzer = SORVANA_ANALYZE) {
        LatencyDialog dialog(nullptr, entry, analyzer);
        auto* status = dialog.findChild<QLabel*>("status");
        intro = status->text();
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_FALSE(dialog.findChild<QPushButton*>("1")->isEnabled());
            dialog.grab().save(
                QString::fromStdString(test_support::output_dir() + "/" + name + "_intro.png"));
            dialog.findChild<QPushButton*>("start")->click();
            const QString listening = status->text();
            EXPECT_NE(listening, intro);
            EXPECT_TRUE(shell_test::wait_until([&] { return status->text() != listening; }, 30000));
            EXPECT_TRUE(status->height() >= status->heightForWidth(status->width()))
                << "the text's last lines are cut";
            shown = status->text();
            for (QLabel* figure : dialog.findChild<QWidget*>("figures")->findChildren<QLabel*>())
                if (figure->isVisibleTo(&dialog)) shown += "\n" + figure->text();
            ok_enabled = dialog.findChild<QPushButton*>("1")->isEnabled();
            dialog.grab().save(
                QString::fromStdString(test_support::output_dir() + "/" + name + ".png"));
            act(dialog);
        });
        return dialog.exec();
    }
    QString intro, shown;
    bool ok_enabled = false;
    std::string name;
};

TEST_F(LatencyDialogTest, OkStoresTheMeasuredExtra) {
    name = "latency_dialog_result";
    const int monitor = capture_index_of(shell_test::server()->monitor_name());
    ASSERT_GT(monitor, 0);
    EXPECT_EQ(run(monitor, [](LatencyDialog& d) { d.findChild<QPushButton*>("1")->click(); }), 0);
    EXPECT_TRUE(intro.contains(QString::fromUtf8("開始"))) << intro.toStdString();
    EXPECT_TRUE(ok_enabled);
    EXPECT_TRUE(shown.contains(" ms")) << shown.toStdString();
    // The output's own monitor adds nothing: a small extra is stored and compensation turned on,
    // or, measured a little short of the reported part, 0 and the switch left off.
    EXPECT_GE(settings.latency_ms.load(), 0);
    EXPECT_LE(settings.latency_ms.load(), 2);
    EXPECT_EQ(settings.latency_compensation.load(),
              !shown.contains(QString::fromUtf8("補正するものはありません")))
        << shown.toStdString();
}

// Figures as Wine's audio gives them (nothing measured, 30-45 ms reported) and a plain case.
TEST_F(LatencyDialogTest, RoundTripShorterThanReportedIsExplainedAndNeverStoredNegative) {
    struct Case {
        const char* figures;
        bool nothing_to_add;
        int stored;
    };
    for (const Case& c : {Case{"round_trip\t0.0\nreported\t35.0\nextra\t-35.0\n", true, 0},
                          Case{"round_trip\t-10.7\nreported\t5.0\nextra\t-15.7\n", true, 0},
                          Case{"round_trip\t42.0\nreported\t30.0\nextra\t12.0\n", false, 12}}) {
        name = std::string("latency_dialog_") + (c.nothing_to_add ? "nothing" : "plain");
        const std::string script = test_support::output_dir() + "/latency_stand_in.sh";
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "#!/bin/sh\nprintf '%s'\n", c.figures);
        std::fclose(f);
        QFile::setPermissions(QString::fromStdString(script),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings.latency_ms = 55;
        settings.latency_compensation = false;
        EXPECT_EQ(run(
                      0, [](LatencyDialog& d) { d.findChild<QPushButton*>("1")->click(); },
                      QString::fromStdString(script)),
                  0);
        EXPECT_EQ(shown.contains(QString::fromUtf8("補正するものはありません")), c.nothing_to_add)
            << shown.toStdString();
        EXPECT_FALSE(shown.contains("-")) << "no negative delay shown: " << shown.toStdString();
        EXPECT_EQ(settings.latency_ms.load(), c.stored) << c.figures;
        EXPECT_EQ(settings.latency_compensation.load(), !c.nothing_to_add) << c.figures;
    }
    // Every line shows in English too (the run checks the text's height).
    ui_language = UiLanguage::en;
    name = "latency_dialog_plain_en";
    EXPECT_EQ(run(
                  0, [](LatencyDialog& d) { d.findChild<QPushButton*>("1")->click(); },
                  QString::fromStdString(test_support::output_dir() + "/latency_stand_in.sh")),
              0);
    ui_language = UiLanguage::ja;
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
