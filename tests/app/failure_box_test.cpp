// The failure presenter: a box titled エラー with one OK button and no icon, a sentence from the
// text table over the report's line, which keeps the reporting thread waiting until it is
// closed, from another thread and from the UI thread; reports held during an import.
#include "app/failure_box.h"
#include "app/failure_explanation.h"
#include "app/ui_text.h"
#include "audio/failure_report.h"
#include "audio/reporting_thread.h"
#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/wav_writer.h"
#include "tests/app/shell_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

QMessageBox* open_box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

void expect_plain_error_box(QMessageBox* box, const std::string& message) {
    EXPECT_EQ(box->windowTitle(), ui_text(res::FAILURE_BOX, text_key::TITLE));
    EXPECT_EQ(box->informativeText().toStdString(), message);
    EXPECT_FALSE(box->text().isEmpty());
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->buttons().size(), 1);
}

class FailureBox : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        install_failure_box();
    }
    void TearDown() override { failure_presenter = nullptr; }
};

TEST_F(FailureBox, ReportFromAnotherThreadWaitsForOk) {
    const std::string expected =
        format_failure_message(AUDCLNT_E_DEVICE_INVALIDATED, "device gone", 1772);
    std::atomic<bool> returned{false};
    std::atomic<int> result{0};
    std::thread reporter([&] {
        result = report_failure(AUDCLNT_E_DEVICE_INVALIDATED, 1772, "device gone");
        returned = true;
    });
    // The box runs its own event loop, so it is inspected and closed from a timer inside it:
    // seen, left open for a while (the reporter must still wait), then OK.
    int ticks_open = 0;
    bool waited_while_open = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QMessageBox* box = open_box();
        if (!box) return;
        if (ticks_open++ == 0) expect_plain_error_box(box, expected);
        if (ticks_open < 15) return;
        waited_while_open = !returned.load();
        closer.stop();
        box->buttons().front()->click();
    });
    closer.start();
    ASSERT_TRUE(shell_test::wait_until([&] { return returned.load(); }, 10000));
    reporter.join();
    EXPECT_GE(ticks_open, 15);
    EXPECT_TRUE(waited_while_open) << "the reporting thread must wait for the box";
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(open_box(), nullptr);
}

TEST_F(FailureBox, JoiningAThreadThatIsReportingShowsItsBox) {
    // Stop pressed while an audio thread's report is still queued: the user-interface thread
    // joins that thread without returning to its event loop, so the queued box alone would
    // never show and both would wait for ever. The join shows the box itself.
    std::atomic<bool> reported{false};
    ReportingThread audio_thread;
    audio_thread.start([&] {
        report_failure(AUDCLNT_E_DEVICE_INVALIDATED, 2270, "device gone");
        reported = true;
    });
    int boxes_seen = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QMessageBox* box = open_box()) {
            ++boxes_seen;
            box->buttons().front()->click();
        }
    });
    closer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the report is queued
    audio_thread.join();                                        // no event loop in between
    closer.stop();
    EXPECT_TRUE(reported.load());
    EXPECT_EQ(boxes_seen, 1);
    // The queued call for the same report finds it shown and shows nothing more.
    shell_test::process_events(50);
    EXPECT_EQ(open_box(), nullptr);
}

TEST_F(FailureBox, ReportOnTheUiThreadShowsTheBoxDirectly) {
    std::string seen;
    QTimer::singleShot(50, [&] {
        if (QMessageBox* box = open_box()) {
            seen = box->informativeText().toStdString();
            expect_plain_error_box(box, seen);
            box->buttons().front()->click();
        }
    });
    EXPECT_EQ(report_failure(0x2, 2597, "No such file or directory"), 1);
    EXPECT_EQ(seen, format_failure_message(0x2, "No such file or directory", 2597));
}

TEST_F(FailureBox, EngineReportsGoThroughTheSameBox) {
    ASSERT_NE(analysis_report, nullptr);
    std::string seen;
    QTimer::singleShot(50, [&] {
        if (QMessageBox* box = open_box()) {
            seen = box->informativeText().toStdString();
            box->buttons().front()->click();
        }
    });
    analysis_report(E_OUTOFMEMORY_CODE, SITE_RECORDING_GROWTH);
    EXPECT_EQ(seen, format_failure_message(E_OUTOFMEMORY_CODE, {}, SITE_RECORDING_GROWTH));
}

TEST_F(FailureBox, ShutdownReleasesAReporterWhoseBoxCannotBeShownAnyMore) {
    // The event loop has stopped (nothing processes the queued box): the reporter must not
    // keep an audio thread, and with it the exit, waiting forever.
    std::atomic<bool> returned{false};
    std::thread reporter([&] {
        report_failure(AUDCLNT_E_DEVICE_INVALIDATED, 2279, "device gone");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned.load());
    end_failure_boxes();
    for (int i = 0; i < 500 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(returned.load());
    reporter.join();
    // The queued box, delivered later, is not shown; later reports from threads do not wait.
    shell_test::process_events(50);
    EXPECT_EQ(open_box(), nullptr);
    std::thread late([] { report_failure(0x5, 2393, "late"); });
    late.join();
    EXPECT_EQ(open_box(), nullptr);
    install_failure_box(); // boxes again for the next start
}

// The sentence follows the part that failed (by its site) and what went wrong there (the code).
TEST(FailureExplanation, SentenceFollowsTheSiteAndTheCode) {
    using namespace failure_text;
    struct Case {
        uint32_t code;
        int32_t line;
        int text;
    } cases[] = {
        {0xfffffffe, SITE_OPEN_SOURCE, FILE_NOT_FOUND},     // ENOENT
        {0xfffffff3, SITE_OPEN_SOURCE, FILE_NO_PERMISSION}, // EACCES
        {0xbebbb1b7, SITE_OPEN_SOURCE, FILE_NO_AUDIO},      // invalid data (a .mid, a text)
        {0xabafb008, SITE_RENDER_STREAM, FILE_NO_AUDIO},    // no stream that decodes
        {0xfffffffb, SITE_WAIT_COMPLETION, FILE_READ_STOPPED},
        {E_OUTOFMEMORY_CODE, SITE_CONSTRUCT_SINK, NO_MEMORY},
        {E_OUTOFMEMORY_CODE, SITE_RECORDING_GROWTH, NO_MEMORY},
        {0x1c, SITE_WAV_SAMPLES, SAVE_FAILED}, // ENOSPC
        {0xd, SITE_WAV_CREATE, SAVE_FAILED},
        {AUDCLNT_E_DEVICE_INVALIDATED, 1772, INPUT_LOST}, // the capture's packet loop
        {AUDCLNT_E_DEVICE_INVALIDATED, 1348, INPUT_LOST}, // 開始 on a vanished entry
        {AUDCLNT_E_DEVICE_INVALIDATED, 2270, OUTPUT_LOST},
        {AUDCLNT_E_SERVICE_NOT_RUNNING, 3373, NO_SERVER},
        {AUDCLNT_E_SERVICE_NOT_RUNNING, 1399, NO_SERVER},
        {AUDCLNT_E_DEVICE_IN_USE, 1399, DEVICE_BUSY},
        {AUDCLNT_E_UNSUPPORTED_FORMAT, 2205, DEVICE_FORMAT},
        {0x16, 1399, INPUT_FAILED},
        {0x16, 2205, OUTPUT_FAILED},
        {0x16, 3380, DEVICE_LIST},
        {0x8007007A, 1323, DEVICE_LIST},
        {0x2, 2117, CLICK_SOUND},
        {0x2, 9999, GENERIC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_text_key({c.code, c.line}), c.text)
            << std::hex << c.code << " at " << std::dec << c.line;
}

// Held, a report from another thread returns at once and shows nothing; the release shows it,
// with its sentence, on this thread.
TEST_F(FailureBox, HeldReportsShowAtTheRelease) {
    hold_failure_reports();
    std::thread reporter([] { report_failure(AUDCLNT_E_DEVICE_INVALIDATED, 1772, "gone"); });
    reporter.join(); // returned without a box
    shell_test::process_events(50);
    EXPECT_EQ(open_box(), nullptr);
    QString text, details;
    QTimer::singleShot(50, [&] {
        if (QMessageBox* box = open_box()) {
            text = box->text();
            details = box->informativeText();
            box->buttons().front()->click();
        }
    });
    release_failure_reports();
    EXPECT_EQ(text, ui_text(res::FAILURE_BOX, failure_text::INPUT_LOST));
    EXPECT_EQ(details.toStdString(),
              format_failure_message(AUDCLNT_E_DEVICE_INVALIDATED, "gone", 1772));
    EXPECT_EQ(failure_presenter.load(), present_failure_box);
}

} // namespace
