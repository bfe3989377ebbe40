// Opening a long file through the window: the progress dialog with キャンセル, an event loop that
// keeps running during the decode, a cancel that leaves everything as it was, and a finished
// import equal to the import without the window.
#include "app/control_ids.h"
#include "app/failure_box.h"
#include "app/failure_explanation.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/audio_events.h"
#include "display/draw_window.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "files/file_import.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// What the import may change, with the recording and the histories in full.
struct Snapshot {
    bool play, record_enabled, record_checked, save, hscroll, recording_enabled;
    int32_t view_hop;
    uint32_t hops, play_pos;
    std::vector<int16_t> samples;
    std::vector<uint16_t> volume;
    std::vector<char> pitch_bytes; // bit for bit: NaN where a hop has no lag
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(MainWnd* w) {
    ToolbarPanel* p = w->panel();
    const AnalysisState& a = analysis;
    const auto* pitch = reinterpret_cast<const char*>(a.pitch_history.data());
    return {p->play_button()->isEnabled(),
            p->record_check()->isEnabled(),
            p->record_check()->isChecked(),
            w->action(ids::SAVE_AUDIO)->isEnabled(),
            w->draw()->horizontal_bar()->isEnabled(),
            a.recording_enabled.load(),
            graph_view.view_hop.load(),
            a.hop_index.load(),
            a.play_pos.load(),
            std::vector<int16_t>(a.recording, a.recording + a.recorded_len.load()),
            a.volume_history,
            std::vector<char>(pitch, pitch + a.pitch_history.size() * sizeof(double))};
}

std::string make_mp3(const std::string& name, int seconds, double hz) {
    const std::string path = test_support::output_dir() + "/" + name;
    std::string out;
    EXPECT_EQ(test_support::run_command(
                  {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds),
                   "-ac", "1", "-b:a", "32k", path},
                  &out, 300000),
              0)
        << out;
    return path;
}

// The longest gap between two turns of a 5 ms timer while it runs.
struct LoopGaps {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    LoopGaps() {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(5);
    }
};

class ImportProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr);
        if (!shell_test::server()->running()) {
            ASSERT_TRUE(shell_test::server()->start());
        }
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
    }
    MainWnd* window = nullptr;
};

TEST_F(ImportProgress, CancelKeepsEverythingAndAFinishedImportEqualsThePlainOne) {
    // Forty minutes: long enough that the decode outlasts the half second before the dialog
    // (twenty decoded in about that half second on a 15-core machine, so the dialog came up
    // in the analysing stage, whose button is disabled).
    const std::string long_file = make_mp3("import_progress_long.mp3", 2400, 330);
    const std::string short_file = make_mp3("import_progress_short.mp3", 2, 440);
    open_audio_path(QString::fromStdString(short_file));
    ASSERT_GT(analysis.recorded_len.load(), 0u);
    const Snapshot before = snapshot(window);

    // Cancel as soon as the dialog shows.
    QElapsedTimer clock;
    qint64 shown_at = -1, cancelled_at = -1;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = window->findChild<QProgressDialog*>("import_progress");
        if (!dialog || !dialog->isVisible() || cancelled_at >= 0) return;
        shown_at = clock.elapsed();
        EXPECT_TRUE(dialog->grab().save(
            QString::fromStdString(test_support::output_dir() + "/import_progress.png")));
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            b->click(); // its one button, キャンセル
        cancelled_at = clock.elapsed();
    });
    watcher.start(10);
    LoopGaps gaps;
    clock.start();
    open_audio_path(QString::fromStdString(long_file));
    const qint64 returned_at = clock.elapsed();
    watcher.stop();
    std::printf("dialog shown at %lld ms, cancel returned %lld ms after it, longest loop gap "
                "%lld ms\n",
                static_cast<long long>(shown_at),
                static_cast<long long>(returned_at - cancelled_at),
                static_cast<long long>(gaps.longest));
    if (shown_at < 0) GTEST_SKIP() << "the decode ended before the dialog showed";
    EXPECT_TRUE(snapshot(window) == before) << "a cancel changes nothing";
    EXPECT_LT(returned_at - cancelled_at, 5000) << "the cancel is not waited out";
    EXPECT_LT(gaps.longest, 2000) << "the event loop ran during the decode";
    EXPECT_TRUE(shell_test::failures().empty());

    // A finished import equals the import without the window, sample for sample, and the loop
    // keeps turning through the decode and the offline pass.
    LoopGaps whole;
    open_audio_path(QString::fromStdString(long_file));
    shell_test::process_events(50); // the turn after the import counts the gap before it
    std::printf("finished import: longest loop gap %lld ms\n",
                static_cast<long long>(whole.longest));
    EXPECT_LT(whole.longest, 250) << "the event loop ran during the decode and the pass";
    const Snapshot through_window = snapshot(window);
    ASSERT_TRUE(import_audio_file(long_file));
    const Snapshot plain = snapshot(window);
    EXPECT_TRUE(through_window.samples == plain.samples);
    EXPECT_TRUE(through_window.volume == plain.volume);
    EXPECT_TRUE(through_window.pitch_bytes == plain.pitch_bytes);
    EXPECT_EQ(through_window.hops, plain.hops);
}

// A file that fails to open, from the command line or the window: the progress dialog is gone
// before the box shows and does not come back while it is open (its half second passes), the
// box is the one dialog, over the window, in the interface language with the report's line
// under its sentence, and its OK ends it.
TEST_F(ImportProgress, AFailedOpenShowsOneBoxAfterTheProgressDialogHasGone) {
    const std::string folder = test_support::output_dir();
    std::ofstream(folder + "/not_audio.txt") << "plain text, no audio here\n";
    // A format-0 MIDI file: a header and one empty track.
    std::ofstream(folder + "/melody.mid", std::ios::binary)
        .write("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);
    struct Case {
        const char* file;
        bool command_line;
        int text;
        UiLanguage language;
    } cases[] = {
        {"nonexist.wav", true, failure_text::FILE_NOT_FOUND, UiLanguage::ja},
        {"nonexist.wav", true, failure_text::FILE_NOT_FOUND, UiLanguage::en},
        {"not_audio.txt", false, failure_text::FILE_NO_AUDIO, UiLanguage::ja},
        {"melody.mid", false, failure_text::FILE_NO_AUDIO, UiLanguage::en},
    };
    failure_presenter = present_failure_box;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ui_language = c.language;
        int boxes = 0;
        bool progress_seen_with_box = false;
        QElapsedTimer box_open;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            auto* progress = window->findChild<QProgressDialog*>("import_progress");
            if (box && progress && progress->isVisible()) progress_seen_with_box = true;
            if (!box) return;
            if (!box_open.isValid()) {
                ++boxes;
                box_open.start();
                EXPECT_EQ(box->objectName(), "failure_box");
                EXPECT_EQ(box->parentWidget(), window);
                EXPECT_EQ(box->windowTitle(), ui_text(res::FAILURE_BOX, text_key::TITLE));
                EXPECT_EQ(box->text(), ui_text(res::FAILURE_BOX, c.text));
                EXPECT_TRUE(box->informativeText().startsWith("code : "));
                EXPECT_TRUE(box->informativeText().contains(c.file));
                box->grab().save(QString::fromStdString(folder + "/failure_box_" + c.file + "_" +
                                                        std::string(language_name(c.language)) +
                                                        ".png"));
            }
            if (box_open.elapsed() < 800) return;
            box->buttons().front()->click();
            box_open.invalidate();
        });
        watcher.start(10);
        const QString path = QString::fromStdString(folder + "/" + c.file);
        if (c.command_line)
            open_command_line_file(path);
        else
            open_audio_path(path);
        shell_test::process_events(100);
        watcher.stop();
        EXPECT_EQ(boxes, 1);
        EXPECT_FALSE(progress_seen_with_box);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    ui_language = UiLanguage::ja;
    failure_presenter = shell_test::record_failure;
}

} // namespace
